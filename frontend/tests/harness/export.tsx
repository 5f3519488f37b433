// The export screen alone inside the window frame, for the page tests in
// Chromium: the test sets the wizard's inputs (`window.__exportProps`), the
// theme and the settings block the host would serve with the page
// (`window.__hostSettings`) before the page loads, and reads what the screen
// reports to the wizard from `document.body.dataset.executing`.

import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../src/index.css';
import { ExportPanel, type ExportPanelProps } from '../../src/screens/ExportPanel';
import { HOST_SETTINGS_ELEMENT_ID } from '../../src/oauth/settings';
import { services } from '../../src/services';

type Inputs = Omit<ExportPanelProps, 'onExecutingChange'>;

declare global {
  interface Window {
    __exportProps?: Partial<Inputs>;
    __darkTheme?: boolean;
    __hostSettings?: object;
  }
}

window.__VANTOREL__ = services;
if (window.__hostSettings) {
  const block = document.createElement('script');
  block.type = 'application/json';
  block.id = HOST_SETTINGS_ELEMENT_ID;
  block.textContent = JSON.stringify(window.__hostSettings);
  document.head.append(block);
}
document.documentElement.classList.toggle('dark', window.__darkTheme === true);

const inputs: Inputs = {
  sourceCredentials: {
    server: 'imap.mail.yahoo.com',
    port: 993,
    user: 'source@yahoo.com',
    pass: 'source-password',
    useSsl: true,
    tenantId: null,
    clientId: null,
    clientSecret: null,
  },
  selectedFolders: ['INBOX'],
  backupMode: 'single',
  batchAccounts: [],
  ...window.__exportProps,
};

function Frame() {
  const [executing, setExecuting] = useState(false);
  useEffect(() => {
    document.body.dataset.executing = String(executing);
  }, [executing]);
  return (
    <div className="screen-container">
      <main className="content">
        <ExportPanel {...inputs} onExecutingChange={setExecuting} />
      </main>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
