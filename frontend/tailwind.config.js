// The page's utility classes read the theme tokens and the palette
// (theme/): `text-brand-primary`, `bg-brand-accent/5`, `border-slate-200`,
// `dark:bg-slate-950`. The colour set is the palette's steps and the
// tokens, nothing else: a colour missing here is missing from the design.
import plugin from 'tailwindcss/plugin';
import { palette } from './theme/palette.mjs';
import { COLOUR_TOKENS, darkDeclarations, lightDeclarations, tokenColour } from './theme/tokens.mjs';

const paletteProperties = Object.fromEntries(
  Object.entries(palette).flatMap(([hue, steps]) =>
    typeof steps === 'string'
      ? [[`--color-${hue}`, steps]]
      : Object.entries(steps).map(([step, hex]) => [`--color-${hue}-${step}`, hex]),
  ),
);

/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  darkMode: 'class',
  future: {
    // Hover styles only where the pointer can hover.
    hoverOnlyWhenSupported: true,
  },
  theme: {
    colors: {
      transparent: 'transparent',
      current: 'currentColor',
      inherit: 'inherit',
      ...palette,
      ...Object.fromEntries(COLOUR_TOKENS.map((name) => [name, tokenColour(name)])),
    },
    extend: {
      zIndex: {
        100: '100',
        110: '110',
        120: '120',
        9999: '9999',
        10000: '10000',
      },
      keyframes: {
        spin: { to: { transform: 'rotate(360deg)' } },
      },
      transitionTimingFunction: {
        DEFAULT: 'cubic-bezier(0.4, 0, 0.2, 1)',
        out: 'cubic-bezier(0, 0, 0.2, 1)',
      },
    },
  },
  plugins: [
    plugin(({ addBase }) => {
      addBase({
        ':root': { ...lightDeclarations, ...paletteProperties },
        '.dark': darkDeclarations,
      });
    }),
  ],
};
