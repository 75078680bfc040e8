import { describe, expect, test } from 'vitest'
import { plainMembers } from '../../src/lib/liveAnnouncement.js'

describe('a live announcement handed to the plug-in', () => {
  test('keeps its plain members as they are', () => {
    const announcement = { id: 'n1', url: 'http://127.0.0.1/files/n1.jpg', description: null, size: 3, ok: true }
    expect(plainMembers(announcement)).toEqual(announcement)
  })

  test('drops whatever nests, however deep', () => {
    let deep = []
    for (let i = 0; i < 100000; i++) deep = [deep]
    expect(plainMembers({ url: 'u', extra: deep, meta: { a: 1 } })).toEqual({ url: 'u' })
  })

  test.each([null, 'text', 5, [{ url: 'u' }]])('is empty for %o', (payload) => {
    expect(plainMembers(payload)).toEqual({})
  })
})
