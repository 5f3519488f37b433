// Keyboard behaviour of a modal panel while it is open: focus moves into the
// panel, Tab and Shift+Tab wrap inside it, Escape closes (unless the panel
// has no way to close but a choice), and on closing the focus goes back to
// the control that opened it. Of several open panels only the one opened
// last takes the keys.
//
//   const panel = useModalFocus(isOpen, onClose);
//   <div role="dialog" tabIndex={-1} ref={panel}>...</div>

import { useEffect, useRef } from 'react';

const FOCUSABLE = [
  'a[href]',
  'area[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'iframe',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

// The open panels, the one opened last at the end.
const openPanels: object[] = [];

/** `onClose` null: Escape does nothing (a choice is the only way out). */
export function useModalFocus<T extends HTMLElement>(isOpen: boolean, onClose: (() => void) | null) {
  const panel = useRef<T>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!isOpen) {
      return;
    }
    const self = {};
    openPanels.push(self);
    const opener = document.activeElement as HTMLElement | null;
    const focusables = () => [...(panel.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
    (panel.current?.querySelector<HTMLElement>('[data-autofocus]') ?? focusables()[0] ?? panel.current)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (openPanels[openPanels.length - 1] !== self) {
        return;
      }
      if (event.key === 'Escape') {
        if (close.current !== null) {
          event.preventDefault();
          close.current();
        }
        return;
      }
      if (event.key !== 'Tab') {
        return;
      }
      const items = focusables();
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const inside = panel.current?.contains(document.activeElement) ?? false;
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      openPanels.splice(openPanels.indexOf(self), 1);
      opener?.focus?.();
    };
  }, [isOpen]);

  return panel;
}
