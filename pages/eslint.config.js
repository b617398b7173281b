// SPDX-License-Identifier: MIT
// ESLint for the pages (scripts/lint runs it from tools/lint, which holds the
// linter's own packages). The naming scheme of the pages: camelCase names;
// object keys that the back end or the platform defines keep their spelling.
export default [
  { ignores: ['node_modules/**', 'dist/**'] },
  {
    files: ['**/*.{js,jsx,mjs}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      camelcase: ['error', { properties: 'never', ignoreDestructuring: true, ignoreImports: true, ignoreGlobals: true }],
      'no-dupe-keys': 'error',
      'no-duplicate-case': 'error',
      'no-self-assign': 'error',
      'no-unreachable': 'error',
    },
  },
];
