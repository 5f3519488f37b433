// The page's lint rule: the views of screens/ and dialogs/ reach the host
// only through hooks and host modules, never by importing the services.

import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const root = fileURLToPath(new URL('../..', import.meta.url));
const eslint = new ESLint({ cwd: root });

const problems = async (file: string, code: string) => {
  const [result] = await eslint.lintText(`${code}\nexport {};\n`, { filePath: `${root}/${file}` });
  return result.messages.map((message) => message.ruleId);
};

describe('views and the services', () => {
  it.each<[string, string, boolean]>([
    ['src/screens/SourceSignIn.tsx', "import { commands } from '../services';", false],
    ['src/dialogs/message/ItemCards.tsx', "import { opener } from '../../services';", false],
    ['src/screens/export/JobArea.tsx', "import { sourceFields } from '../../services/commands';", false],
    ['src/dialogs/HelpDialog.tsx', "import { useHostEvent } from '../services/index';", false],
    ['src/screens/ExportPanel.tsx', "import type { ScheduledJob } from '../services/records';", true],
    ['src/screens/ExportPanel.tsx', "import { errorText } from '../services';", true],
    ['src/screens/export/useTargetSignIn.ts', "import { commands } from '../../services';", true],
    ['src/dialogs/linkHost.ts', "import { opener } from '../services';", true],
    ['src/App.tsx', "import { commands } from './services';", true],
  ])('%s: %s allowed: %s', async (file, code, allowed) => {
    expect(await problems(file, code)).toEqual(allowed ? [] : ['@typescript-eslint/no-restricted-imports']);
  });
});
