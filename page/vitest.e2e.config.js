import { defineConfig } from 'vitest/config'

// Browser tests drive Debian's Chromium through playwright-core against the
// built dist/. One browser at a time: the machine has two cores.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.test.js'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
  },
})
