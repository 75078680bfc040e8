import { describe, expect, test } from 'vitest'
import { fileUrl } from '../../src/lib/fileUrl.js'

const folder = '/home/musician/Documents/Rigshot/2024-03-05_Drums_k3j9'

describe('file URL of a local picture', () => {
  // paths as picture ids posted on the network and other people's titles can make them
  test.each([
    ['plain', `${folder}/picture_abc.jpeg`, `file://${folder}/picture_abc.jpeg`],
    ['spaces', '/home/m/My Pictures/a b.jpeg', 'file:///home/m/My%20Pictures/a%20b.jpeg'],
    ['command substitution', '/p/picture_$(touch /tmp/x).jpeg', 'file:///p/picture_%24%28touch%20/tmp/x%29.jpeg'],
    ['backticks', '/p/`id`.jpeg', 'file:///p/%60id%60.jpeg'],
    ['double quote', '/p/a" || rm -rf ~ ".jpeg', 'file:///p/a%22%20%7C%7C%20rm%20-rf%20~%20%22.jpeg'],
    ['single quote', "/p/it's.jpeg", 'file:///p/it%27s.jpeg'],
    ['semicolon and pipe', '/p/a;b|c.jpeg', 'file:///p/a%3Bb%7Cc.jpeg'],
    ['hash and percent', '/p/#1 100%.jpeg', 'file:///p/%231%20100%25.jpeg'],
    ['newline and tab', '/p/a\nb\tc.jpeg', 'file:///p/a%0Ab%09c.jpeg'],
    ['ampersand, question mark, brackets', '/p/a&b?c[d]!*.jpeg', 'file:///p/a%26b%3Fc%5Bd%5D%21%2A.jpeg'],
    ['non-ASCII', '/p/Grüße 🎸.jpeg', 'file:///p/Gr%C3%BC%C3%9Fe%20%F0%9F%8E%B8.jpeg'],
  ])('%s', (_, path, expected) => {
    const url = fileUrl(path)
    expect(url).toBe(expected)
    // nothing a shell or an opener reads specially is left, and "/" still separates the segments
    expect(url.slice('file://'.length)).toMatch(/^[A-Za-z0-9\-._~%/]*$/)
    expect(url.slice('file://'.length).split('/').map(decodeURIComponent).join('/')).toBe(path)
  })

  test.each([
    ['empty', ''],
    ['absent', undefined],
    ['not text', 42],
    ['broken Unicode', '/p/\ud800.jpeg'],
  ])('%s gives no URL', (_, path) => {
    expect(fileUrl(path)).toBeNull()
  })
})
