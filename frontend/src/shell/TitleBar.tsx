// The window's own title bar (the main window has no system frame): drag
// region, brand, theme toggle, help, info and the window buttons.

import type { MouseEvent, ReactNode } from 'react';
import { CircleHelp, Info, Minus, Moon, Square, Sun, X } from 'lucide-react';
import { settings } from '../settings';

export interface TitleBarProps {
  isDarkMode: boolean;
  onToggleTheme(): void;
  onHelp(): void;
  onInfo(): void;
  onMinimize(): void;
  onToggleMaximize(): void;
  /** The close button: opens the exit dialog; the page never closes the window. */
  onClose(): void;
  /** A press on the bar outside its buttons: moves the window while held. */
  onDragStart(): void;
}

function ToolButton({ title, onClick, children }: { title: string; onClick(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={onClick}
      className="flex h-8 w-8 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-accent/10 hover:text-brand-accent"
    >
      {children}
    </button>
  );
}

// Window buttons carry no tooltip; their label is for assistive technology.
function WindowButton(props: { label: string; width: string; hover?: string; onClick(): void; children: ReactNode }) {
  const hover = props.hover ?? 'hover:bg-brand-text-muted/10 hover:text-brand-primary';
  return (
    <button
      type="button"
      aria-label={props.label}
      onClick={props.onClick}
      className={`flex h-full ${props.width} items-center justify-center text-brand-text-muted ${hover}`}
    >
      {props.children}
    </button>
  );
}

export function TitleBar(props: TitleBarProps) {
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.button === 0 && !(event.target as Element).closest('button')) {
      props.onDragStart();
    }
  };

  return (
    <header className="header select-none" onMouseDown={onMouseDown} data-testid="title-bar">
      <div className="pointer-events-none flex min-w-0 items-center gap-2.5 pl-3">
        <img src="logo.png" alt="Vantorel" className="h-10 w-10 shrink-0" draggable={false} />
        <div className="flex min-w-0 flex-col leading-none">
          <span className="text-[15px] font-bold leading-5 tracking-tight" data-testid="product-name">
            <span className="text-brand-primary">Vantorel</span>
            <span className="text-brand-accent">Orrivel</span>
          </span>
          <span className="truncate text-[9px] font-black uppercase tracking-wider text-brand-text-muted">
            {settings.tagline}
          </span>
        </div>
      </div>

      <div className="flex h-full items-center">
        <div className="flex items-center gap-0.5 pr-2">
          <ToolButton title="Toggle Theme" onClick={props.onToggleTheme}>
            {props.isDarkMode ? <Sun size={16} data-icon="sun" /> : <Moon size={16} data-icon="moon" />}
          </ToolButton>
          <ToolButton title="Help" onClick={props.onHelp}>
            <CircleHelp size={16} />
          </ToolButton>
          <ToolButton title="Info" onClick={props.onInfo}>
            <Info size={16} />
          </ToolButton>
        </div>
        <div className="mx-1 h-4 w-px bg-brand-border" />
        <WindowButton label="Minimize" width="w-9" onClick={props.onMinimize}>
          <Minus size={15} />
        </WindowButton>
        <WindowButton label="Maximize" width="w-9" onClick={props.onToggleMaximize}>
          <Square size={12} />
        </WindowButton>
        <WindowButton label="Close" width="w-11" onClick={props.onClose} hover="rounded-tr-lg hover:bg-red-500 hover:text-white">
          <X size={16} />
        </WindowButton>
      </div>
    </header>
  );
}
