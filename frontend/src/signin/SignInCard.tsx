// The sign-in card of the selected source provider: the form, or the
// signed-in panel once the provider is signed in.

import { CheckCircle2, Globe, Loader2, LogOut, RefreshCw, ShieldCheck } from 'lucide-react';
import type { FormEvent, ReactNode } from 'react';
import type { ProviderRow } from '../catalogues/providerRow';
import type { ProviderFormState } from './providerForm';

export interface SignInCardProps {
  row: ProviderRow;
  form: ProviderFormState;
  /** Label after "Sign in with"; none: the provider has no browser sign-in. */
  browserSignInLabel: string | null;
  busy: boolean;
  error: string | null;
  batch: boolean;
  onChange(patch: Partial<ProviderFormState>): void;
  onConnect(): void;
  onBrowserSignIn(): void;
  onLogOut(): void;
  onAddAnother(): void;
}

function Form(props: SignInCardProps) {
  const { row, form } = props;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onConnect();
  };
  return (
    <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
      <div className="flex items-center gap-3" aria-hidden="true">
        <span className="h-px flex-1 bg-brand-border dark:bg-slate-700" />
        <span className="text-[10px] font-black uppercase tracking-widest text-brand-text-muted">account credentials</span>
        <span className="h-px flex-1 bg-brand-border dark:bg-slate-700" />
      </div>

      {props.browserSignInLabel && (
        <button
          type="button"
          onClick={props.onBrowserSignIn}
          className="secondary flex w-full items-center justify-center gap-2.5 py-2.5 text-sm font-semibold dark:border-slate-700 dark:bg-slate-900/60"
        >
          <img src={row.icon} alt="" className="h-5 w-5" draggable={false} />
          Sign in with {props.browserSignInLabel}
        </button>
      )}

      <label className="flex flex-col gap-1.5">
        <span className="text-[11px] font-bold uppercase tracking-wider text-brand-secondary">Email Address</span>
        <input
          type="email"
          className="text-sm dark:border-slate-700 dark:bg-slate-900/60"
          value={form.email}
          placeholder="Enter email address"
          autoComplete="off"
          onChange={(event) => props.onChange({ email: event.target.value })}
        />
      </label>
      <label className="flex flex-col gap-1.5">
        <span className="text-[11px] font-bold uppercase tracking-wider text-brand-secondary">App Password / Password</span>
        <input
          type="password"
          className="text-sm dark:border-slate-700 dark:bg-slate-900/60"
          value={form.password}
          placeholder={'\u2022'.repeat(12)}
          autoComplete="off"
          onChange={(event) => props.onChange({ password: event.target.value })}
        />
      </label>

      {props.error && (
        <p className="rounded-md border border-red-500/20 bg-red-500/5 px-3 py-2 text-xs font-medium text-red-600 dark:text-red-400" role="alert">
          {props.error}
        </p>
      )}

      <button
        type="submit"
        id="connect-btn"
        disabled={props.busy}
        className="primary flex w-full items-center justify-center gap-2 py-2.5 text-sm font-semibold disabled:opacity-50"
      >
        {props.busy ? <Loader2 size={16} className="animate-spin" /> : <RefreshCw size={16} />}
        {props.busy ? 'Connecting...' : 'Connect Account'}
      </button>
    </form>
  );
}

function Tile(props: { icon: ReactNode; label: string; value: string; testId: string }) {
  return (
    <div className="rounded-lg border border-brand-border bg-brand-bg p-3">
      <p className="flex items-center gap-1.5 text-[10px] font-black uppercase tracking-widest text-brand-text-muted">
        {props.icon}
        {props.label}
      </p>
      <p className="mt-1 truncate text-xs font-semibold text-brand-primary" title={props.value} data-testid={props.testId}>
        {props.value}
      </p>
    </div>
  );
}

function SignedIn(props: SignInCardProps) {
  const { form } = props;
  return (
    <div className="flex flex-col items-center text-center" data-testid="signed-in">
      <span className="flex h-14 w-14 items-center justify-center rounded-full bg-green-500/10 text-brand-success">
        <CheckCircle2 size={30} />
      </span>
      <p className="mt-3 text-base font-bold text-brand-primary">Connection Established!</p>
      <p className="mt-1 text-[10px] font-black uppercase tracking-widest text-brand-text-muted">Logged in as</p>
      <p className="mt-0.5 max-w-full truncate text-sm font-semibold text-brand-accent" data-testid="signed-in-email">
        {form.email}
      </p>

      <div className="mt-5 grid w-full grid-cols-2 gap-3 text-left">
        <Tile icon={<Globe size={12} />} label="Server" value={form.loginData?.credentials.server ?? ''} testId="signed-in-server" />
        <Tile
          icon={<ShieldCheck size={12} />}
          label="Security"
          value={form.imapSsl ? 'SSL/TLS Secured' : 'Insecure Port'}
          testId="signed-in-security"
        />
      </div>

      {props.batch && (
        <button
          type="button"
          onClick={props.onAddAnother}
          className="primary mt-5 flex w-full items-center justify-center gap-2 py-2.5 text-sm font-semibold"
        >
          <RefreshCw size={16} />
          Add Another Account
        </button>
      )}
      <button
        type="button"
        onClick={props.onLogOut}
        className="mt-3 flex items-center gap-1.5 rounded-md px-3 py-1.5 text-xs font-semibold text-brand-text-muted hover:bg-red-500/5 hover:text-red-600"
      >
        <LogOut size={13} />
        Log Out
      </button>
    </div>
  );
}

export function SignInCard(props: SignInCardProps) {
  const { row } = props;
  return (
    <div className="mx-auto w-full max-w-lg px-6 py-10" data-testid="sign-in-card">
      <div className="rounded-xl border border-brand-border bg-brand-card-bg p-7 shadow-lg">
        <h2 className="flex items-center gap-2 text-lg font-bold tracking-tight text-brand-primary">
          Connect to {row.name}
          <img src={row.icon} alt={row.name} className="h-6 w-6" draggable={false} />
        </h2>
        <p className="mt-1 text-xs text-brand-text-muted">Authenticate your account to access folders and emails.</p>
        <div className="mt-6">{props.form.isAuthenticated ? <SignedIn {...props} /> : <Form {...props} />}</div>
      </div>
    </div>
  );
}
