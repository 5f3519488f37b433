// Builds the folder-view harness page (index.html + main.tsx here), its
// security policy included, into `outDir`.

import { contentSecurityPolicy } from '../../../vite.config';
import { buildTestPages } from '../build-pages';

export async function buildPreviewHarness(outDir: string): Promise<void> {
  await buildTestPages({ root: __dirname, outDir, plugins: [contentSecurityPolicy()] });
}
