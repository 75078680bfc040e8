import { describe, expect, test } from 'vitest'
import { formatDate, isNewerVersion, shortenEmail } from '../../src/lib/format.js'
import { reconnectAfterMs } from '../../src/lib/reconnect.js'

describe('live channel reconnection schedule', () => {
  test.each([
    [1, 1000],
    [2, 5000],
    [3, 10000],
    [4, 15000],
    [5, 20000],
    [6, 25000],
    [7, 50000],
    [8, 100000],
    [9, 200000],
    [10, 500000],
    [11, 1000000],
    [12, 2000000],
    [13, 30000],
    [49, 30000],
    [50, 30000], // past the schedule: keep a steady retry
    [500, 30000],
  ])('attempt %i waits %i ms', (attempt, delay) => {
    expect(reconnectAfterMs(attempt)).toBe(delay)
  })
})

describe('version comparison', () => {
  test.each([
    ['11', '10', true],
    [11, '10', true],
    ['9', '10', false], // as text "9" would sort after "10"
    ['10', '10', false],
    [undefined, '10', false],
    ['', '10', false],
    ['abc', '10', false],
  ])('%j against %j: newer %s', (latest, current, expected) => {
    expect(isNewerVersion(latest, current)).toBe(expected)
  })
})

describe('display helpers', () => {
  test('an e-mail longer than 35 characters is cut and marked', () => {
    const forty = 'abcdefghij.klmnopqrst@uvwxyz-music.org'.padEnd(40, 'x')
    expect(forty).toHaveLength(40)
    expect(shortenEmail(forty)).toBe(`${forty.slice(0, 35)}...`)
    const exactly35 = forty.slice(0, 35)
    expect(shortenEmail(exactly35)).toBe(exactly35)
    expect(shortenEmail(null)).toBe('')
  })

  test('empty dates read as a single space; others show date and time', () => {
    expect(formatDate('')).toBe(' ')
    expect(formatDate(undefined)).toBe(' ')
    expect(formatDate(null)).toBe(' ')
    const text = formatDate('2024-03-05T14:07:09Z')
    expect(text).toMatch(/2024/)
    expect(text).toMatch(/\d{2}:\d{2}:\d{2}/)
  })
})
