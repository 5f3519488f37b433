import { describe, expect, it } from 'vitest';
import { cssProblems, htmlProblems } from '../../scripts/check-dist.mjs';

describe('built style sheet check', () => {
  it.each([
    ['plain rules and media queries', '.a{color:#2563eb}@media (min-width:640px){.b:hover{color:red}}', []],
    ['keyframes', '@keyframes spin{to{transform:rotate(360deg)}}', []],
    ['an escaped ampersand in a class name', '.a\\&b{color:red}', []],
    ['oklch colour', '.a{color:oklch(62.3% .214 259.815)}', ['uses oklch()']],
    ['colour mixing', '.a{background:COLOR-MIX(in oklab,red 50%,transparent)}', ['uses color-mix()']],
    ['nested rule with &', '.a{color:red;&:hover{color:blue}}', ['nested rule']],
    ['nested rule without &', '.card{.title{font-weight:700}}', ['nested rule']],
    ['nested media query', '.a{@media (min-width:640px){color:red}}', ['nested rule']],
    ['top-level & selector', '&.dark{color:red}', ['nested rule']],
  ])('%s', (_label, css, expected) => {
    const found = cssProblems(css, 'x.css');
    expect(found).toHaveLength(expected.length);
    expected.forEach((text, i) => expect(found[i]).toContain(text));
  });
});

describe('built page check', () => {
  const csp = '<meta http-equiv="Content-Security-Policy" content="default-src \'self\'" />';

  it.each([
    ['relative references with a policy', `${csp}<script src="./assets/a.js"></script><img src="logo.png">`, []],
    ['no policy', '<link href="./assets/a.css">', ['no Content-Security-Policy']],
    ['a root-relative script', `${csp}<script src="/assets/a.js"></script>`, ['not relative: /assets/a.js']],
    ['a script of another origin', `${csp}<script src="https://cdn.example/a.js"></script>`, ['not relative']],
  ])('%s', (_label, html, expected) => {
    const found = htmlProblems(html, 'index.html');
    expect(found).toHaveLength(expected.length);
    expected.forEach((text, i) => expect(found[i]).toContain(text));
  });
});
