// Draws the app's artwork as SVG: the logo (an envelope inside a circling
// arrow, for "mail kept safe") and the splash image that carries it.
// make-images.sh runs this and then renders the PNGs from the results.

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

const BLUE_LIGHT = '#3b82f6';
const BLUE = '#2563eb';
const BLUE_DEEP = '#1e3a8a';
const SKY = '#bfdbfe';

const round = (n) => Math.round(n * 10) / 10;
const point = (cx, cy, r, degrees) => {
  const a = (degrees * Math.PI) / 180;
  return [round(cx + r * Math.cos(a)), round(cy + r * Math.sin(a))];
};

// The logo on a 500 x 500 canvas; `id` keeps gradient ids unique when the
// logo is placed inside another drawing.
function logoShapes(id) {
  const cx = 250;
  const cy = 262;
  const r = 148;
  // The ring leaves a gap at the top; it runs clockwise from the right of
  // the gap to its left and ends in an arrowhead.
  const from = -62;
  const to = 238;
  const [x1, y1] = point(cx, cy, r, from);
  const [x2, y2] = point(cx, cy, r, to);
  // The head sits on the ring's end, pointing along the direction of travel.
  const a = (to * Math.PI) / 180;
  const along = [-Math.sin(a), Math.cos(a)];
  const across = [Math.cos(a), Math.sin(a)];
  const head = 44;
  const tip = [round(x2 + along[0] * head), round(y2 + along[1] * head)];
  const left = [round(x2 + across[0] * head * 0.8), round(y2 + across[1] * head * 0.8)];
  const right = [round(x2 - across[0] * head * 0.8), round(y2 - across[1] * head * 0.8)];

  return `<defs>
    <linearGradient id="${id}-tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${BLUE_LIGHT}"/>
      <stop offset="0.55" stop-color="${BLUE}"/>
      <stop offset="1" stop-color="${BLUE_DEEP}"/>
    </linearGradient>
  </defs>
  <rect x="18" y="18" width="464" height="464" rx="108" fill="url(#${id}-tile)"/>
  <rect x="18" y="18" width="464" height="232" rx="108" fill="#ffffff" opacity="0.06"/>
  <path d="M ${x1} ${y1} A ${r} ${r} 0 1 1 ${x2} ${y2}" fill="none" stroke="${SKY}" stroke-width="28" stroke-linecap="round"/>
  <polygon points="${tip.join(',')} ${left.join(',')} ${right.join(',')}" fill="${SKY}" stroke="${SKY}" stroke-width="8" stroke-linejoin="round"/>
  <rect x="158" y="192" width="184" height="136" rx="18" fill="#ffffff"/>
  <path d="M 172 208 L 250 268 L 328 208" fill="none" stroke="${BLUE}" stroke-width="16" stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M 172 314 L 224 270 M 328 314 L 276 270" fill="none" stroke="${SKY}" stroke-width="10" stroke-linecap="round"/>`;
}

function logo() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="500" height="500" viewBox="0 0 500 500">
  ${logoShapes('logo')}
</svg>
`;
}

// 480 x 269: the splash window shows it scaled to 410 x 230.
function splash() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="480" height="269" viewBox="0 0 480 269">
  <defs>
    <linearGradient id="splash-card" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#0f172a"/>
      <stop offset="1" stop-color="#172554"/>
    </linearGradient>
    <linearGradient id="splash-bar" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="${BLUE_LIGHT}" stop-opacity="0"/>
      <stop offset="0.5" stop-color="${BLUE_LIGHT}"/>
      <stop offset="1" stop-color="${BLUE_LIGHT}" stop-opacity="0"/>
    </linearGradient>
    <clipPath id="splash-clip">
      <rect x="0.5" y="0.5" width="479" height="268" rx="20"/>
    </clipPath>
  </defs>
  <rect x="0.5" y="0.5" width="479" height="268" rx="20" fill="url(#splash-card)" stroke="#1e293b"/>
  <g clip-path="url(#splash-clip)">
    <circle cx="420" cy="40" r="120" fill="${BLUE}" opacity="0.08"/>
    <circle cx="60" cy="250" r="90" fill="${BLUE_LIGHT}" opacity="0.06"/>
  </g>
  <g transform="translate(40 72) scale(0.25)">
    ${logoShapes('splash-logo')}
  </g>
  <text x="176" y="122" font-family="ui-sans-serif, system-ui, sans-serif" font-size="30" font-weight="700" fill="#f8fafc">Vantorel<tspan fill="${BLUE_LIGHT}">Orrivel</tspan></text>
  <text x="177" y="150" font-family="ui-sans-serif, system-ui, sans-serif" font-size="12" font-weight="600" letter-spacing="1.4" fill="#94a3b8">MAIL BACKUP AND MIGRATION</text>
  <rect x="40" y="214" width="400" height="3" rx="1.5" fill="#1e293b"/>
  <rect x="40" y="214" width="400" height="3" rx="1.5" fill="url(#splash-bar)"/>
  <text x="240" y="244" text-anchor="middle" font-family="ui-sans-serif, system-ui, sans-serif" font-size="11" fill="#64748b">Starting…</text>
</svg>
`;
}

// page/ holds the images the pages show; the build copies it as it is.
mkdirSync(join(here, 'page'), { recursive: true });
writeFileSync(join(here, 'logo.svg'), logo());
writeFileSync(join(here, 'page', 'mac-splash.svg'), splash());
