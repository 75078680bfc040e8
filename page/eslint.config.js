import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import prettier from 'eslint-config-prettier/flat'
import globals from 'globals'

export default [
  {
    ignores: ['dist/', 'node_modules/', 'test-artifacts/'],
  },
  js.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
    },
    linterOptions: {
      reportUnusedDisableDirectives: 'error',
    },
  },
  {
    files: ['src/**/*.{js,vue}'],
    languageOptions: {
      globals: globals.browser,
    },
    rules: {
      // One-word names like Footer or Picture are this page's convention. They
      // cannot be taken for HTML elements because templates must name
      // components in PascalCase, which the next rule holds them to.
      'vue/multi-word-component-names': 'off',
      'vue/component-name-in-template-casing': ['error', 'PascalCase', { registeredComponentsOnly: false }],
    },
  },
  {
    // Unit tests run under jsdom; their helpers also reach Node's modules.
    files: ['tests/unit/**/*.js'],
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
    },
  },
  {
    // Browser tests and benchmarks run in Node, but the functions they hand
    // to page.evaluate() run inside Chromium, so both sets of names are real.
    files: ['tests/e2e/**/*.js', 'tests/bench/**/*.mjs'],
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
    },
  },
  {
    files: ['*.config.js'],
    languageOptions: {
      globals: globals.node,
    },
  },
  // Last, so Prettier alone decides layout.
  prettier,
]
