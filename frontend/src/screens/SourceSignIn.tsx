// Step "auth": pick the source provider and sign in to the source account,
// with a password ("Connect Account") or through the provider's page in the
// browser. In batch mode the side panel also saves the CSV template and
// imports accounts, and the queued accounts show at the top right.

import { useCallback, useEffect, useRef, useState } from 'react';
import { importCsv, reportRejectedRows, saveTemplate } from '../batch/batchFiles';
import { SOURCE_PROVIDERS, sourceProvider } from '../catalogues/sourceProviders';
import { hasBrowserSignIn, PROVIDER_FLOWS, useBrowserSignIn, type BrowserSignInResult } from '../oauth';
import { BatchPanel } from '../signin/BatchPanel';
import { planConnect, serverFillIn } from '../signin/connect';
import { OnboardingPanel } from '../signin/OnboardingPanel';
import { ProviderList } from '../signin/ProviderList';
import {
  formOf,
  patchForm,
  PROVIDER_FORM_DEFAULTS,
  type FormMap,
  type ProviderFormState,
} from '../signin/providerForm';
import { QueuedAccounts } from '../signin/QueuedAccounts';
import { SignInCard } from '../signin/SignInCard';
import { loadSourceForms, saveLastSignIn, saveSourceForms } from '../signin/sourceStorage';
import type { BackupMode, BatchAccount, SignInResult } from '../wizard/types';
import { batchFiles, errorText, signInWithPassword } from './signin/sourceHost';

export interface SourceSignInProps {
  /** The sign-in result handler: moves on in single mode, queues the account in batch mode. */
  onLogin(provider: string, result: SignInResult): void;
  /** Reports the signed-in account (or none after a sign-out) for Next to take. */
  onAuthSuccess(result: SignInResult | null): void;
  isDarkMode: boolean;
  selectedProvider: string;
  onSelectProvider(provider: string): void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  /** Appends imported accounts, skipping addresses queued before the import. */
  onBulkImport(accounts: BatchAccount[]): void;
}

// The forms with the provider's IMAP server filled in where the form lacks it.
function withServerFilled(forms: FormMap, provider: string): FormMap {
  const fill = serverFillIn(formOf(forms, provider, PROVIDER_FORM_DEFAULTS), sourceProvider(provider));
  return fill ? patchForm(forms, provider, fill, PROVIDER_FORM_DEFAULTS) : forms;
}

export function SourceSignIn(props: SourceSignInProps) {
  const { selectedProvider, backupMode } = props;
  const batch = backupMode === 'batch';
  const [forms, setForms] = useState<FormMap>(() => withServerFilled(loadSourceForms(), selectedProvider));
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);

  // Handlers read the props and forms of now, not of the render they were made in.
  const latest = useRef({ props, forms });
  latest.current = { props, forms };

  const update = useCallback((provider: string, patch: Partial<ProviderFormState>) => {
    setForms((current) => patchForm(current, provider, patch, PROVIDER_FORM_DEFAULTS));
  }, []);

  const row = sourceProvider(selectedProvider);
  const form = formOf(forms, selectedProvider, PROVIDER_FORM_DEFAULTS);

  useEffect(() => saveSourceForms(forms), [forms]);

  // The root holds the selected provider's sign-in for Next. A new visit of
  // the step starts signed out: the forms come back from storage signed out.
  useEffect(() => latest.current.props.onAuthSuccess(null), []);

  // A newly selected provider: its IMAP server filled in, the error line
  // cleared, and its sign-in (if any) handed to the root for Next.
  const selectProvider = (provider: string) => {
    const { props: now, forms: formsNow } = latest.current;
    if (provider === now.selectedProvider) {
      return;
    }
    now.onSelectProvider(provider);
    setForms((current) => withServerFilled(current, provider));
    setError(null);
    const picked = formOf(formsNow, provider, PROVIDER_FORM_DEFAULTS);
    now.onAuthSuccess(picked.isAuthenticated ? picked.loginData : null);
  };

  const signedIn = useCallback(
    (provider: string, patch: Partial<ProviderFormState>, result: SignInResult) => {
      update(provider, { ...patch, isAuthenticated: true, loginData: result });
      const { props: now } = latest.current;
      now.onAuthSuccess(result);
      if (now.backupMode === 'batch') now.onLogin(provider, result);
    },
    [update],
  );

  const browser = useBrowserSignIn({
    side: 'source',
    selectedProvider,
    row: sourceProvider,
    form: (provider) => formOf(latest.current.forms, provider, PROVIDER_FORM_DEFAULTS),
    setError,
    onSignedIn: (result: BrowserSignInResult) =>
      signedIn(result.provider, result.fields, { folders: result.folders, credentials: result.connection }),
  });

  const connect = async () => {
    const provider = selectedProvider;
    const plan = planConnect(form, row);
    if (!plan.ok) {
      setError(plan.error);
      return;
    }
    const formsAtPress = forms;
    setConnecting(true);
    setError(null);
    try {
      const folders = await signInWithPassword(plan.account);
      saveLastSignIn(formsAtPress, provider);
      signedIn(provider, {}, { folders, credentials: plan.account });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setConnecting(false);
    }
  };

  const logOut = () => {
    update(selectedProvider, { isAuthenticated: false, loginData: null });
    props.onAuthSuccess(null);
  };

  const addAnother = () => {
    const provider = selectedProvider;
    selectProvider('');
    update(provider, { isAuthenticated: false, loginData: null });
    props.onAuthSuccess(null);
  };

  const onTemplate = async () => {
    const failure = await saveTemplate(batchFiles);
    if (failure) setError(failure);
  };

  const onImport = async () => {
    const outcome = await importCsv(batchFiles, setImporting);
    if (outcome.kind === 'imported') {
      if (outcome.accounts.length > 0) latest.current.props.onBulkImport(outcome.accounts);
      await reportRejectedRows(batchFiles, outcome.rejected, outcome.accounts.length);
    } else if (outcome.kind === 'failed') {
      window.alert(outcome.alert);
    }
  };

  return (
    <div className="flex min-w-0 flex-1" data-testid="screen" data-screen="SourceSignIn">
      <aside className="flex w-64 shrink-0 flex-col overflow-y-auto border-r border-brand-border bg-brand-sidebar">
        {batch && <BatchPanel importing={importing} onTemplate={onTemplate} onImport={onImport} />}
        <ProviderList providers={SOURCE_PROVIDERS} selected={selectedProvider} onSelect={selectProvider} />
      </aside>
      <section className="relative min-w-0 flex-1 overflow-y-auto">
        <div
          aria-hidden="true"
          data-testid="dot-pattern"
          className={`pointer-events-none absolute inset-0 ${
            props.isDarkMode ? 'text-white opacity-[0.05]' : 'text-slate-950 opacity-[0.03]'
          }`}
          style={{ backgroundImage: 'radial-gradient(currentColor 1px, transparent 1px)', backgroundSize: '24px 24px' }}
        />
        {batch && <QueuedAccounts accounts={props.batchAccounts} />}
        <div className="relative flex min-h-full items-center">
          {row ? (
            <SignInCard
              row={row}
              form={form}
              browserSignInLabel={hasBrowserSignIn(row.id) ? PROVIDER_FLOWS[row.id].label : null}
              busy={connecting || browser.busy}
              error={error}
              batch={batch}
              onChange={(patch) => update(selectedProvider, patch)}
              onConnect={() => void connect()}
              onBrowserSignIn={browser.start}
              onLogOut={logOut}
              onAddAnother={addAnother}
            />
          ) : (
            <OnboardingPanel backupMode={backupMode} />
          )}
        </div>
      </section>
    </div>
  );
}
