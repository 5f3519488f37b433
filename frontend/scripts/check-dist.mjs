// Checks the built pages before the host embeds them: the host's web engine
// (Chromium 102) ignores whole declarations or rules it cannot parse, so CSS
// colour functions or nesting it does not know fail silently there.
//
//   node scripts/check-dist.mjs DIST_DIR     exits 1 and names each problem

import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import postcss from 'postcss';

const UNSUPPORTED_FUNCTIONS = ['oklch(', 'color-mix('];

/** Problems of one style sheet, as readable lines. */
export function cssProblems(css, file) {
  const problems = [];
  const lower = css.toLowerCase();
  for (const fn of UNSUPPORTED_FUNCTIONS) {
    if (lower.includes(fn)) {
      problems.push(`${file}: uses ${fn.slice(0, -1)}()`);
    }
  }
  let root;
  try {
    root = postcss.parse(css, { from: file });
  } catch (error) {
    problems.push(`${file}: cannot be parsed: ${error.message}`);
    return problems;
  }
  root.walk((node) => {
    const nested = (node.type === 'rule' || node.type === 'atrule') && node.parent?.type === 'rule';
    const ampersand = node.type === 'rule' && /(^|[^\\])&/.test(node.selector);
    if (nested || ampersand) {
      const where = node.source?.start ? ` (line ${node.source.start.line})` : '';
      problems.push(`${file}: nested rule${where}: ${node.type === 'rule' ? node.selector : '@' + node.name}`);
    }
  });
  return problems;
}

/** Problems of one built page. */
export function htmlProblems(html, file) {
  const problems = [];
  if (!/<meta\s+http-equiv="Content-Security-Policy"\s+content="[^"]+"/i.test(html)) {
    problems.push(`${file}: has no Content-Security-Policy meta tag`);
  }
  // The host serves the pages from its own scheme: absolute paths and
  // addresses of other origins would not resolve to the embedded files.
  for (const match of html.matchAll(/\b(?:src|href)\s*=\s*"([^"]*)"/gi)) {
    const url = match[1];
    if (url.startsWith('/') || /^[a-z][a-z0-9+.-]*:/i.test(url)) {
      problems.push(`${file}: reference is not relative: ${url}`);
    }
  }
  return problems;
}

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(join(dir, entry.name)) : [join(dir, entry.name)],
  );
}

export function distProblems(dist) {
  const problems = [];
  for (const page of ['index.html', 'splash.html']) {
    const file = join(dist, page);
    if (existsSync(file)) {
      problems.push(...htmlProblems(readFileSync(file, 'utf8'), page));
    } else {
      problems.push(`${page}: missing`);
    }
  }
  for (const file of filesUnder(dist).filter((f) => f.endsWith('.css'))) {
    problems.push(...cssProblems(readFileSync(file, 'utf8'), relative(dist, file)));
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dist = process.argv[2] ?? 'dist';
  const problems = distProblems(dist);
  for (const problem of problems) {
    console.error(`check-dist: ${problem}`);
  }
  process.exit(problems.length === 0 ? 0 : 1);
}
