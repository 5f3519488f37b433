// The theme tokens: custom properties with one value per theme, set on the
// root element (light) and on the class `dark` (dark). Components read the
// properties, so switching the theme changes nothing else.

/** name -> [light, dark]; the first twelve are also Tailwind colours (`bg-brand-card-bg`). */
export const tokens = {
  'brand-primary': ['#020617', '#f8fafc'],
  'brand-secondary': ['#0f172a', '#cbd5e1'],
  'brand-accent': ['#2563eb', '#3b82f6'],
  'brand-success': ['#16a34a', '#22c55e'],
  'brand-sidebar': ['#ffffff', '#0f172a'],
  'brand-bg': ['#f8fafc', '#0b1120'],
  'brand-border': ['#e2e8f0', '#1e293b'],
  'brand-text-muted': ['#64748b', '#94a3b8'],
  'brand-header-bg': ['#f8fafc', '#111827'],
  'brand-card-bg': ['#ffffff', '#1e293b'],
  'brand-table-head': ['#f1f5f9', '#020617'],
  'brand-ghost-bg': ['#f8fafc', '#1e293b66'],
  'header-bg': ['#ffffff', '#0f172a'],
  'footer-bg': ['#ffffff', '#0f172a'],
  'input-bg': ['#ffffff', '#1e293b'],
};

export const COLOUR_TOKENS = Object.keys(tokens).slice(0, 12);

/** "#rrggbb" or "#rrggbbaa" -> "r g b" and the alpha share (1 when opaque). */
export function channels(hex) {
  const digits = hex.slice(1);
  const full = digits.length <= 4 ? [...digits].map((d) => d + d).join('') : digits;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
  const alpha = full.length === 8 ? parseInt(full.slice(6, 8), 16) / 255 : 1;
  return { rgb: `${r} ${g} ${b}`, alpha };
}

// Each colour token also as its channels (`--brand-accent-ch: 37 99 235`),
// so Tailwind can draw it translucent (`bg-brand-accent/5`) without
// color-mix(), which the web engine lacks.
function declarations(index) {
  const out = {};
  for (const [name, values] of Object.entries(tokens)) {
    out[`--${name}`] = values[index];
    if (COLOUR_TOKENS.includes(name)) {
      out[`--${name}-ch`] = channels(values[index]).rgb;
      out[`--color-${name}`] = `var(--${name})`;
    }
  }
  const accent = channels(tokens['brand-accent'][index]).rgb.split(' ').join(', ');
  out['--brand-accent-rgb'] = accent;
  return out;
}

export const lightDeclarations = declarations(0);
export const darkDeclarations = declarations(1);

/**
 * Tailwind colour of a token. Opaque tokens take Tailwind's opacity
 * modifiers; the translucent ghost background keeps its own alpha.
 */
export function tokenColour(name) {
  const { alpha } = channels(tokens[name][0]);
  const translucentSomewhere = tokens[name].some((value) => channels(value).alpha < 1);
  if (translucentSomewhere || alpha < 1) {
    return `var(--${name})`;
  }
  return `rgb(var(--${name}-ch) / <alpha-value>)`;
}
