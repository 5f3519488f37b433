// The last card of the options: "Output Path" on the export tab,
// "Destination" (the label the migrated folders go under) on the migration tab.

import { FolderOpen } from 'lucide-react';
import { OUTPUT_PATH_PLACEHOLDER, outputPathProblem } from './options';
import { Card, CardTitle, CONTROL, FieldError } from '../../ui/parts';
import { DESTINATION_PRESETS } from './targetState';

export function OutputPathCard(props: { path: string; locked: boolean; onChange(path: string): void; onBrowse(): void }) {
  // An empty field is said at the run; a relative path at once.
  const problem = props.path === '' ? null : outputPathProblem(props.path);
  return (
    <Card testId="card-output-path">
      <CardTitle icon={<FolderOpen size={14} />}>Output Path</CardTitle>
      <div className="flex gap-2">
        <input
          type="text"
          aria-label="Output Path"
          placeholder={OUTPUT_PATH_PLACEHOLDER}
          value={props.path}
          disabled={props.locked}
          spellCheck={false}
          aria-invalid={problem !== null || undefined}
          aria-describedby={problem ? 'output-path-error' : undefined}
          onChange={(event) => props.onChange(event.target.value)}
          className="min-w-0 flex-1 !py-1.5 font-mono text-xs disabled:opacity-50"
        />
        <button
          type="button"
          className="secondary shrink-0 !px-4 !py-1.5 text-xs font-semibold disabled:cursor-not-allowed disabled:opacity-50"
          disabled={props.locked}
          onClick={props.onBrowse}
        >
          Browse
        </button>
      </div>
      {problem && (
        <FieldError id="output-path-error" className="mt-1.5">
          {problem}
        </FieldError>
      )}
    </Card>
  );
}

export function DestinationCard(props: { label: string; locked: boolean; onChange(label: string): void }) {
  // The drop-down follows the label: a label that is no preset shows "Presets".
  const preset = DESTINATION_PRESETS.includes(props.label) ? props.label : '';
  return (
    <Card testId="card-destination">
      <CardTitle icon={<FolderOpen size={14} />}>Destination</CardTitle>
      <div className="flex gap-2">
        <input
          type="text"
          aria-label="Destination"
          placeholder="e.g. Vantorel_Migration"
          value={props.label}
          disabled={props.locked}
          onChange={(event) => props.onChange(event.target.value)}
          className="min-w-0 flex-1 !py-1.5 text-xs disabled:opacity-50"
        />
        <select
          aria-label="Destination presets"
          value={preset}
          disabled={props.locked}
          onChange={(event) => props.onChange(event.target.value)}
          className={`${CONTROL} w-44 shrink-0 px-2 py-1.5 text-xs`}
        >
          <option value="">Presets</option>
          {DESTINATION_PRESETS.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </div>
    </Card>
  );
}
