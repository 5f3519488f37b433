// The building blocks of the help chapters' typography.

import type { ReactNode } from 'react';

export function ChapterHeading({ children }: { children: ReactNode }) {
  return (
    <h3 className="mb-3 border-b border-current pb-2 text-lg font-bold text-slate-900 dark:text-white">
      <span>{children}</span>
    </h3>
  );
}

export function Intro({ children }: { children: ReactNode }) {
  return <p className="mb-4 text-sm leading-relaxed">{children}</p>;
}

/** A block of 12 px text under a bold upper-case heading; `feature` headings are blue. */
export function Block({ title, feature, children }: { title?: ReactNode; feature?: boolean; children: ReactNode }) {
  const headingColour = feature ? 'text-blue-600 dark:text-blue-400' : 'text-slate-900 dark:text-white';
  return (
    <section className="text-xs leading-relaxed">
      {title && <h4 className={`mb-2 font-bold uppercase ${headingColour}`}>{title}</h4>}
      {children}
    </section>
  );
}

export function Bullets({ children }: { children: ReactNode }) {
  return <ul className="list-disc space-y-1 pl-5">{children}</ul>;
}

export function Term({ children }: { children: ReactNode }) {
  return <strong className="font-bold">{children}</strong>;
}

export function GreyBox({ children, className = '' }: { children: ReactNode; className?: string }) {
  return (
    <div
      className={`rounded border border-slate-200 bg-slate-50 p-3.5 text-xs leading-relaxed dark:border-slate-800 dark:bg-slate-900/50 ${className}`}
    >
      {children}
    </div>
  );
}

export function BlueBox({ children }: { children: ReactNode }) {
  return <div className="rounded bg-blue-50 p-2 dark:bg-blue-900/20">{children}</div>;
}

export function AmberBox({ children }: { children: ReactNode }) {
  return <div className="rounded-lg bg-amber-50 p-2 dark:bg-amber-900/10">{children}</div>;
}

export function SampleBox({ children }: { children: ReactNode }) {
  return (
    <pre className="overflow-x-auto rounded bg-slate-100 p-2 font-mono text-[10px] leading-relaxed dark:bg-slate-800">
      {children}
    </pre>
  );
}

export function Rule() {
  return <hr className="border-t border-slate-200 dark:border-slate-800" />;
}
