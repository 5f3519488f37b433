// A searchable table of common mail services' IMAP settings; "Select" hands
// a row's server, port and TLS flag to the manual IMAP target's form. The
// dialog stays mounted with its owner, so its search text outlives closing.

import { Globe, Mail, Server, X } from 'lucide-react';
import { useState } from 'react';
import { directoryIcon, searchDirectory } from '../catalogues/serverDirectory';
import { ModalLayer } from './DialogFrame';

export interface ServerDirectoryDialogProps {
  isOpen: boolean;
  onClose(): void;
  onSelect(server: string, port: string, ssl: boolean): void;
}

const ICONS = { mail: Mail, globe: Globe, server: Server };

export function ServerDirectoryDialog({ isOpen, onClose, onSelect }: ServerDirectoryDialogProps) {
  const [search, setSearch] = useState('');

  if (!isOpen) {
    return null;
  }
  const rows = searchDirectory(search);
  return (
    <ModalLayer
      isOpen={isOpen}
      onClose={onClose}
      titleId="directory-dialog-title"
      testId="directory"
      backdropClassName="z-9999 bg-black/50 p-4"
      panelClassName="flex w-full max-w-2xl flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg dark:border-slate-800 dark:bg-slate-900 shadow-2xl"
    >
      <div className="flex items-center justify-between border-b border-brand-border bg-brand-table-head px-4 py-2.5">
        <h2 id="directory-dialog-title" className="flex items-center gap-2 text-[11px] font-bold uppercase tracking-wider text-brand-primary">
          <Server size={15} className="text-brand-accent" />
          IMAP Server Directory
        </h2>
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="rounded p-1 text-brand-text-muted hover:bg-brand-text-muted/10 hover:text-brand-primary"
        >
          <X size={16} />
        </button>
      </div>
      <div className="px-4 pt-4">
        <input
          data-autofocus
          type="text"
          aria-label="Search providers"
          placeholder="Search providers..."
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          className="text-sm"
        />
      </div>
      <div className="m-4 max-h-[300px] overflow-y-auto rounded-lg border border-brand-border">
        <table className="w-full border-collapse text-left text-xs">
          <thead className="sticky top-0 z-10 bg-brand-table-head">
            <tr className="text-[10px] font-bold uppercase tracking-wider text-brand-text-muted">
              <th className="px-3 py-2">Service</th>
              <th className="px-3 py-2">IMAP Host</th>
              <th className="px-3 py-2">Port</th>
              <th className="px-3 py-2 text-right">Action</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => {
              const Icon = ICONS[directoryIcon(row.id)];
              return (
                <tr key={row.id} data-row={row.id} className="border-t border-brand-border hover:bg-brand-accent/5">
                  <td className="px-3 py-2">
                    <span className="flex items-center gap-2 font-semibold text-brand-primary">
                      <Icon size={14} className={`shrink-0 ${row.color}`} />
                      {row.name}
                    </span>
                  </td>
                  <td className="px-3 py-2 font-mono text-[11px] text-brand-secondary">{row.server}</td>
                  <td className="px-3 py-2 font-mono text-[11px] text-brand-secondary">{row.port}</td>
                  <td className="px-3 py-2 text-right">
                    <button
                      type="button"
                      onClick={() => {
                        onSelect(row.server, row.port, row.ssl);
                        onClose();
                      }}
                      className="primary !px-3 !py-1 text-[10px] font-bold uppercase tracking-wider"
                    >
                      Select
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {rows.length === 0 && <p className="px-3 py-6 text-center text-xs text-brand-text-muted">No matches</p>}
      </div>
      <div className="flex justify-end border-t border-brand-border px-4 py-3">
        <button type="button" onClick={onClose} className="secondary !px-4 !py-1.5 text-[11px] font-bold uppercase tracking-wider">
          Close
        </button>
      </div>
    </ModalLayer>
  );
}
