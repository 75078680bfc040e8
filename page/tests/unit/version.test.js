import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { expect, test } from 'vitest'

const read = (path) => readFileSync(fileURLToPath(new URL(path, import.meta.url)), 'utf8')

// The product's version lives in the repository's VERSION file; the page's package carries the
// same number (npm wants three parts, so 0.45 is 0.45.0).
test('the page package has the version of the VERSION file', () => {
  const version = read('../../../VERSION').trim()
  const { version: pageVersion } = JSON.parse(read('../../package.json'))
  expect(version).toMatch(/^\d+\.\d+(\.\d+)?$/)
  expect(pageVersion).toBe(version.split('.').length === 2 ? `${version}.0` : version)
})
