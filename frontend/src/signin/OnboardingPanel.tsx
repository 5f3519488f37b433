// Shown while no source provider is chosen: what the four steps of the
// current backup mode are.

import type { BackupMode } from '../wizard/types';

interface Step {
  title: string;
  text: string;
}

// The onboarding illustration's own colours, the same in both themes: one
// per step, for its ring segment and its bar.
const STEP_COLOURS = ['#d2e88d', '#8cbcab', '#5a7d65', '#f6c352'] as const;

const STEPS: Readonly<Record<BackupMode, readonly Step[]>> = {
  single: [
    { title: 'Select Source', text: 'Choose an email provider from the left sidebar to connect your account.' },
    { title: 'Authenticate', text: 'Login securely using OAuth or provide manual IMAP server details.' },
    { title: 'Preview Data', text: 'Browse folder tree, preview messages and select items for export.' },
    { title: 'Process Data', text: 'Select folders and choose your preferred output format for export.' },
  ],
  batch: [
    { title: 'Authenticate Accounts', text: 'Login securely or use bulk import to add multiple accounts to your queue.' },
    { title: 'Account Review', text: 'Manage and verify your connected accounts in the batch queue before proceeding.' },
    { title: 'Data Preview', text: 'Browse and select specific folders or emails you wish to backup or migrate.' },
    { title: 'Export or Migrate', text: 'Choose your destination format and start the secure transfer process.' },
  ],
};

const HINT: Readonly<Record<BackupMode, string>> = {
  single: 'Select a provider on the left to start',
  batch: 'Add accounts to your queue to continue',
};

// A ring of four quarter arcs with a small gap between them.
function ProcessRing() {
  const r = 52;
  const c = 64;
  const arc = (quarter: number) => {
    const from = ((quarter * 90 - 90 + 4) * Math.PI) / 180;
    const to = ((quarter * 90 - 4) * Math.PI) / 180;
    const p = (a: number) => `${(c + r * Math.cos(a)).toFixed(2)} ${(c + r * Math.sin(a)).toFixed(2)}`;
    return `M ${p(from)} A ${r} ${r} 0 0 1 ${p(to)}`;
  };
  return (
    <div className="relative h-32 w-32 shrink-0" data-testid="process-ring">
      <svg viewBox="0 0 128 128" className="h-32 w-32" aria-hidden="true">
        {STEP_COLOURS.map((colour, quarter) => (
          <path key={colour} d={arc(quarter)} fill="none" stroke={colour} strokeWidth="14" strokeLinecap="round" />
        ))}
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center leading-tight">
        <span className="text-[11px] font-black uppercase tracking-widest text-brand-primary">Process</span>
        <span className="text-[11px] font-black uppercase tracking-widest text-brand-text-muted">Flow</span>
      </div>
    </div>
  );
}

export function OnboardingPanel({ backupMode }: { backupMode: BackupMode }) {
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col items-center px-8 py-8" data-testid="onboarding">
      <img src="logo.png" alt="Vantorel" className="h-14 w-14 drop-shadow-sm" draggable={false} />
      <h2 className="mt-5 text-center text-xl font-bold tracking-tight text-brand-primary">
        Ready to Migrate or Backup Your Email Clients Data?
      </h2>
      <p className="mt-2 max-w-lg text-center text-sm text-brand-text-muted">
        Follow these simple steps to begin your professional email backup or migration process.
      </p>

      <div className="mt-6 flex w-full flex-col items-center gap-6 rounded-xl border border-brand-border bg-brand-card-bg p-6 shadow-sm md:flex-row md:items-stretch">
        <div className="flex items-center">
          <ProcessRing />
        </div>
        <ol className="grid flex-1 grid-cols-1 gap-4 lg:grid-cols-2">
          {STEPS[backupMode].map((step, index) => (
            <li key={step.title} className="flex gap-3">
              <span className="w-1 shrink-0 rounded-full" style={{ backgroundColor: STEP_COLOURS[index] }} />
              <div className="min-w-0">
                <p className="text-[10px] font-black uppercase tracking-widest text-brand-text-muted">Step {index + 1}</p>
                <p className="text-sm font-bold text-brand-primary">{step.title}</p>
                <p className="mt-0.5 text-xs leading-relaxed text-brand-text-muted">{step.text}</p>
              </div>
            </li>
          ))}
        </ol>
      </div>

      <p className="mt-6 text-[11px] font-bold uppercase tracking-widest text-brand-accent">{HINT[backupMode]}</p>
    </div>
  );
}
