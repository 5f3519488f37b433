import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';
import { policyForPage } from './csp';
import { converterFormats } from './scripts/converter-formats.mjs';

// The host's web engine is Chromium 102 or newer: everything the build emits,
// scripts and styles alike, must run there.
export const TARGET = 'chrome102';

// The policy goes right after the charset declaration, ahead of every
// script and style sheet of the page.
export function contentSecurityPolicy(): Plugin {
  return {
    name: 'vantorel-csp',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const charset = /<meta charset="UTF-8"\s*\/?>/i;
        if (!charset.test(html)) {
          throw new Error(`${ctx.path}: no charset declaration to place the security policy after`);
        }
        const meta = `<meta http-equiv="Content-Security-Policy" content="${policyForPage(ctx.path)}" />`;
        return html.replace(charset, (declaration) => `${declaration}\n    ${meta}`);
      },
    },
  };
}

export default defineConfig({
  // The host serves the pages from its own URL scheme: every reference in
  // the built pages must be relative.
  base: './',
  publicDir: resolve(__dirname, '../resources/page'),
  plugins: [react(), contentSecurityPolicy(), converterFormats()],
  build: {
    target: TARGET,
    cssTarget: TARGET,
    outDir: 'dist',
    emptyOutDir: true,
    rollupOptions: {
      input: {
        index: resolve(__dirname, 'index.html'),
        splash: resolve(__dirname, 'splash.html'),
      },
    },
  },
  server: {
    port: 1420,
    strictPort: true,
    // The page's settings come from ../config.
    fs: { allow: ['.', '../config', '../resources', '../converter'] },
  },
});
