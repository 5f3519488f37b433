// The page's import rule: views (the components of screens/ and dialogs/)
// take props; they reach the host only through the hooks and host modules
// beside them (use*.ts, *Host.ts) and the screens' containers that call
// those. A view may still import the record types and `errorText`.

import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['src/**/*.ts', 'src/**/*.tsx'],
    languageOptions: { parser: tseslint.parser },
    plugins: { '@typescript-eslint': tseslint.plugin },
  },
  {
    files: ['src/screens/**/*.tsx', 'src/dialogs/**/*.tsx'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '(^|/)services(/(index|pageServices|commands|events|bridge|answers))?$',
              allowTypeImports: true,
              allowImportNames: ['errorText'],
              message: 'Views take props: call the host from a hook (use*.ts) or a host module (*Host.ts) of the screen.',
            },
          ],
        },
      ],
    },
  },
);
