// The sign-in card of the selected migration target, with the fields its
// kind of account needs (see `targetForm`), and the signed-in line that
// replaces it once the target is signed in.

import { CircleAlert, LoaderCircle, RefreshCw, Search } from 'lucide-react';
import type { ReactNode } from 'react';
import { GODADDY_MAIL_DOMAIN, HOSTINGER_MAIL_DOMAIN, targetForm, type MigrationTarget } from '../../catalogues/migrationTargets';
import { ZOHO_REGIONS } from '../../catalogues/zohoRegions';
import { hasBrowserSignIn, PROVIDER_FLOWS } from '../../oauth';
import { CONTROL, FieldLabel } from '../../ui/parts';
import type { TargetFormState } from './targetState';

const BULLETS = '\u2022'.repeat(12);

export interface TargetSignInPanelProps {
  target: MigrationTarget;
  state: TargetFormState;
  onPatch(patch: Partial<TargetFormState>): void;
  /** A sign-in or code exchange is in flight: the two buttons wait. */
  busy: boolean;
  error: string | null;
  /** A job is executing: the fields are locked. */
  locked: boolean;
  onConnect(): void;
  onDetectThunderbird(): void;
  onBrowserSignIn(): void;
  onOpenDirectory(): void;
}

function TextField(props: {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  type?: 'text' | 'email' | 'password';
  tag?: string;
  hint?: string;
  onChange(value: string): void;
}) {
  return (
    <div>
      <FieldLabel htmlFor={props.id}>{props.label}</FieldLabel>
      <div className="relative">
        <input
          id={props.id}
          type={props.type ?? 'text'}
          value={props.value}
          placeholder={props.placeholder}
          disabled={props.disabled}
          spellCheck={false}
          autoComplete="off"
          onChange={(event) => props.onChange(event.target.value)}
          className={`text-sm disabled:opacity-50 ${props.tag ? '!pr-16' : ''}`}
        />
        {props.tag && (
          <span className="pointer-events-none absolute right-2.5 top-1/2 -translate-y-1/2 rounded bg-brand-accent/10 px-1.5 py-0.5 text-[9px] font-bold uppercase tracking-wider text-brand-accent">
            {props.tag}
          </span>
        )}
      </div>
      {props.hint && <p className="mt-1 text-[10px] text-brand-text-muted">{props.hint}</p>}
    </div>
  );
}

function AccountFields({ target, state, onPatch, locked }: TargetSignInPanelProps) {
  const form = targetForm(target.id);
  if (form === 'thunderbird') {
    return null;
  }
  if (form === 'office365') {
    return (
      <>
        <TextField id="target-email" label="Email Address" type="email" value={state.email} placeholder="Admin or User Email" disabled={locked} onChange={(email) => onPatch({ email })} />
        <TextField id="target-tenant" label="Tenant ID" value={state.tenantId} placeholder="Tenant ID" disabled={locked} onChange={(tenantId) => onPatch({ tenantId })} />
        <div className="grid grid-cols-2 gap-3">
          <TextField id="target-client-id" label="Client ID" value={state.clientId} placeholder="Client ID" disabled={locked} onChange={(clientId) => onPatch({ clientId })} />
          <TextField id="target-client-secret" label="Client Secret" type="password" value={state.clientSecret} placeholder={BULLETS} disabled={locked} onChange={(clientSecret) => onPatch({ clientSecret })} />
        </div>
      </>
    );
  }
  return (
    <>
      <TextField
        id="target-email"
        label="Email Address"
        type="email"
        value={state.email}
        placeholder={target.id === 'gmail' ? 'name@gmail.com' : 'Email address'}
        disabled={locked}
        onChange={(email) => onPatch({ email })}
      />
      <TextField
        id="target-password"
        label={form === 'imap' ? 'Password' : 'App Password / Password'}
        type="password"
        value={state.password}
        placeholder={BULLETS}
        disabled={locked}
        onChange={(password) => onPatch({ password })}
      />
    </>
  );
}

function ServerFields({ target, state, onPatch, locked }: TargetSignInPanelProps) {
  switch (target.id) {
    case 'hostinger':
      return <TextField id="target-domain" label="Hostinger Domain" value={state.hostingerDomain} placeholder={HOSTINGER_MAIL_DOMAIN} tag="IMAP." disabled={locked} onChange={(hostingerDomain) => onPatch({ hostingerDomain })} />;
    case 'exchange':
      return <TextField id="target-domain" label="Exchange Server Domain" value={state.exchangeDomain} placeholder="company.com" tag="MAIL." disabled={locked} onChange={(exchangeDomain) => onPatch({ exchangeDomain })} />;
    case 'godaddy':
      return <TextField id="target-domain" label="GoDaddy Server Domain" value={state.godaddyDomain} placeholder={GODADDY_MAIL_DOMAIN} tag="IMAP." disabled={locked} onChange={(godaddyDomain) => onPatch({ godaddyDomain })} />;
    case 'zimbra':
      return <TextField id="target-server" label="Zimbra Server Address" value={state.imapServer} placeholder="mail.company.com" hint="Provide your enterprise Zimbra IMAP server" disabled={locked} onChange={(imapServer) => onPatch({ imapServer })} />;
    case 'lotus_notes':
      return <TextField id="target-server" label="Lotus Notes Server Address" value={state.imapServer} placeholder="domino.company.com" hint="Provide your HCL Domino/Notes IMAP server" disabled={locked} onChange={(imapServer) => onPatch({ imapServer })} />;
    default:
      return null;
  }
}

function ManualServer({ state, onPatch, locked, onOpenDirectory }: TargetSignInPanelProps) {
  return (
    <div className="mt-1 border-t border-brand-border pt-4">
      <div className="grid grid-cols-[1fr_6rem] gap-3">
        <div>
          <div className="mb-1 flex items-center justify-between">
            <FieldLabel htmlFor="target-server">Incoming Server</FieldLabel>
            <button
              type="button"
              disabled={locked}
              onClick={onOpenDirectory}
              className="mb-1 text-[10px] font-bold uppercase tracking-wider text-brand-accent hover:underline disabled:cursor-not-allowed disabled:opacity-50"
            >
              Select Server
            </button>
          </div>
          <input
            id="target-server"
            type="text"
            value={state.imapServer}
            placeholder="imap.example.com"
            disabled={locked}
            spellCheck={false}
            onChange={(event) => onPatch({ imapServer: event.target.value })}
            className="font-mono text-sm disabled:opacity-50"
          />
        </div>
        <div>
          <div className="mb-1 flex h-[19px] items-end">
            <FieldLabel htmlFor="target-port">Port</FieldLabel>
          </div>
          <input
            id="target-port"
            type="text"
            inputMode="numeric"
            value={state.imapPort}
            placeholder="993"
            disabled={locked}
            onChange={(event) => onPatch({ imapPort: event.target.value })}
            className="font-mono text-sm disabled:opacity-50"
          />
        </div>
      </div>
      <label className="mt-3 flex cursor-pointer items-center gap-2 text-[11px] font-semibold uppercase tracking-wide text-brand-secondary">
        <input
          id="target-ssl"
          type="checkbox"
          className="h-4 w-4 accent-brand-accent"
          checked={state.imapSsl}
          disabled={locked}
          onChange={(event) => onPatch({ imapSsl: event.target.checked })}
        />
        Use SSL / TLS
      </label>
    </div>
  );
}

function Thunderbird({ onDetectThunderbird }: TargetSignInPanelProps) {
  return (
    <div>
      <FieldLabel>Thunderbird Profile Path</FieldLabel>
      <div className="flex flex-col items-center gap-3 rounded-lg border-2 border-dashed border-brand-border px-4 py-6 text-center">
        <p className="text-xs text-brand-text-muted">Click below to automatically locate your Thunderbird default profile</p>
        <button type="button" onClick={onDetectThunderbird} className="primary flex items-center gap-2 text-xs font-bold uppercase tracking-wider">
          <Search size={14} />
          Detect Default Folder
        </button>
      </div>
    </div>
  );
}

function PanelButton(props: { onClick(): void; disabled: boolean; children: ReactNode; primary?: boolean }) {
  return (
    <button
      type="button"
      onClick={props.onClick}
      disabled={props.disabled}
      className={`flex w-full items-center justify-center gap-2 rounded-md px-4 py-2.5 text-xs font-bold uppercase tracking-wider disabled:cursor-not-allowed disabled:opacity-50 ${
        props.primary ? 'primary' : 'secondary'
      }`}
    >
      {props.children}
    </button>
  );
}

export function TargetSignInPanel(props: TargetSignInPanelProps) {
  const { target, state, busy, error, locked } = props;
  const form = targetForm(target.id);
  const browserName = hasBrowserSignIn(target.id) ? PROVIDER_FLOWS[target.id].label : null;
  return (
    <div className="flex min-h-full items-center justify-center py-2">
      <div className="w-full max-w-md rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 p-6 shadow-md" data-testid="target-sign-in">
        <div className="mb-5">
          <h3 className="flex items-center gap-2 text-lg font-bold text-brand-primary">
            Connect to {target.name}
            <img src={target.icon} alt={target.iconAlt} width={22} height={22} className="h-[22px] w-[22px]" draggable={false} />
          </h3>
          <p className="mt-1 text-xs text-brand-text-muted">Authenticate your account to access folders and emails.</p>
        </div>
        <div className="flex flex-col gap-4">
          {form === 'zoho' && (
            <div>
              <FieldLabel htmlFor="target-zoho-region">Select Zoho Region</FieldLabel>
              <select
                id="target-zoho-region"
                value={state.zohoRegion}
                disabled={locked}
                onChange={(event) => props.onPatch({ zohoRegion: event.target.value })}
                className={`${CONTROL} w-full px-3 py-2 text-sm`}
              >
                {ZOHO_REGIONS.map((region) => (
                  <option key={region.id} value={region.id}>
                    {region.name}
                  </option>
                ))}
              </select>
            </div>
          )}
          {browserName && (
            <>
              <PanelButton onClick={props.onBrowserSignIn} disabled={busy}>
                <img src={target.icon} alt="" width={16} height={16} className="h-4 w-4" draggable={false} />
                Sign in with {browserName}
              </PanelButton>
              <div className="flex items-center gap-3 text-[10px] font-bold uppercase tracking-wider text-brand-text-muted">
                <span className="h-px flex-1 bg-brand-border" />
                or
                <span className="h-px flex-1 bg-brand-border" />
              </div>
            </>
          )}
          <ServerFields {...props} />
          {form === 'thunderbird' && <Thunderbird {...props} />}
          <AccountFields {...props} />
          {form === 'imap' && <ManualServer {...props} />}
          {error !== null && (
            <p role="alert" className="flex items-start gap-2 text-[11px] font-semibold uppercase text-red-600 dark:text-red-400">
              <CircleAlert size={14} className="mt-px shrink-0" />
              <span className="break-words">{error}</span>
            </p>
          )}
          {form !== 'thunderbird' && (
            <PanelButton primary onClick={props.onConnect} disabled={busy}>
              {busy ? <LoaderCircle size={14} className="animate-spin" /> : <RefreshCw size={14} />}
              {busy ? 'Connecting...' : 'Connect Account'}
            </PanelButton>
          )}
        </div>
      </div>
    </div>
  );
}

/** Above the options once the selected target is signed in. */
export function SignedInLine(props: { targetId: string; state: TargetFormState; locked: boolean; onSignOut(): void }) {
  const thunderbird = props.targetId === 'thunderbird';
  return (
    <div
      className="flex items-center justify-between gap-3 rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 px-4 py-2.5 shadow-sm"
      data-testid="signed-in-line"
    >
      <p className="min-w-0 truncate text-xs font-semibold text-brand-secondary">
        {thunderbird ? 'Thunderbird Profile: ' : 'Authenticated as '}
        {thunderbird ? (
          <span className="font-bold text-brand-accent">Active</span>
        ) : (
          <span className="font-bold text-green-600 dark:text-green-500">{props.state.resultData?.user}</span>
        )}
      </p>
      <button
        type="button"
        disabled={props.locked}
        onClick={props.onSignOut}
        className="shrink-0 rounded px-2 py-1 text-[11px] font-bold uppercase tracking-wider text-red-600 hover:bg-red-600/10 disabled:cursor-not-allowed disabled:opacity-50 dark:text-red-400"
      >
        {thunderbird ? 'Reset' : 'Logout'}
      </button>
    </div>
  );
}
