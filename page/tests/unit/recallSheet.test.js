import { beforeEach, describe, expect, test, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { callNative } from '../../src/bridge.js'
import { defaultPaper, readSheetProgress } from '../../src/lib/recallSheet.js'
import { useRecallSheetStore } from '../../src/stores/recallSheet.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

describe('paper offered first', () => {
  test.each([
    ['en-US', 'letter'],
    ['en-CA', 'letter'],
    ['fr-CA', 'letter'],
    ['es-MX', 'letter'],
    ['es-CO', 'letter'],
    ['en-PH', 'letter'],
    ['en_US', 'letter'],
    // a bare language is taken where it is most spoken
    ['en', 'letter'],
    ['en-GB', 'a4'],
    ['en-AU', 'a4'],
    ['es-ES', 'a4'],
    ['es-AR', 'a4'],
    ['es-419', 'a4'],
    ['fr', 'a4'],
    ['de-DE', 'a4'],
    ['ja-JP', 'a4'],
    ['pt-BR', 'a4'],
    ['', 'a4'],
    [undefined, 'a4'],
    ['not a language tag', 'a4'],
  ])('%s: %s', (language, paper) => {
    expect(defaultPaper(language)).toBe(paper)
  })
})

describe('progress document', () => {
  const progress = (fields) => ({ done: 0, total: 0, file: '', error: '', ...fields })

  test.each([
    [
      'the first running one, with the instances',
      { state: 'running', done: 0, total: 12, instances: 3 },
      { progress: progress({ state: 'running', total: 12 }), instances: 3 },
    ],
    [
      'running half way',
      { state: 'running', done: 6, total: 12 },
      { progress: progress({ state: 'running', done: 6, total: 12 }), instances: null },
    ],
    [
      'done with its file',
      { state: 'done', done: 12, total: 12, file: 'Recall – Drums.pdf' },
      { progress: progress({ state: 'done', done: 12, total: 12, file: 'Recall – Drums.pdf' }), instances: null },
    ],
    [
      'done with a path keeps the name',
      { state: 'done', done: 1, total: 1, file: '/home/musician/Recall.html' },
      { progress: progress({ state: 'done', done: 1, total: 1, file: 'Recall.html' }), instances: null },
    ],
    [
      'failed with its message',
      { state: 'failed', done: 4, total: 12, error: 'No space left on device' },
      {
        progress: progress({ state: 'failed', done: 4, total: 12, error: 'No space left on device' }),
        instances: null,
      },
    ],
    [
      'cancelled',
      { state: 'cancelled', done: 2, total: 12 },
      { progress: progress({ state: 'cancelled', done: 2, total: 12 }), instances: null },
    ],
    [
      'counts that are not counts, and more done than in all',
      { state: 'running', done: 30, total: 12, instances: 0 },
      { progress: progress({ state: 'running', done: 12, total: 12 }), instances: null },
    ],
    [
      'counts as text or negative',
      { state: 'running', done: '3', total: -1, instances: '2' },
      { progress: progress({ state: 'running' }), instances: null },
    ],
    [
      'a file or error where it does not belong',
      { state: 'running', done: 1, total: 2, file: 'x.pdf', error: 'boom' },
      { progress: progress({ state: 'running', done: 1, total: 2 }), instances: null },
    ],
    ['the instances alone', { instances: 2 }, { progress: null, instances: 2 }],
    ['an unknown state, instances and all', { state: 'paused', instances: 2 }, { progress: null, instances: null }],
    ['a state that is not text', { state: 1 }, { progress: null, instances: null }],
    ['null', null, { progress: null, instances: null }],
    ['a list', [{ state: 'done' }], { progress: null, instances: null }],
    ['text', 'done', { progress: null, instances: null }],
  ])('%s', (_, document, expected) => {
    expect(readSheetProgress(document)).toEqual(expected)
  })
})

describe('recall sheet store', () => {
  let sheet
  beforeEach(() => {
    setActivePinia(createPinia())
    sheet = useRecallSheetStore()
  })

  test('malformed texts and unknown states leave the last progress as it was', () => {
    sheet.updateProgressFromJuce('{"state":"running","done":2,"total":5,"instances":3}')
    for (const text of ['', '{"state":"running",', 'null', '{"state":"paused","instances":9}', '"done"']) {
      sheet.updateProgressFromJuce(text)
    }
    expect(sheet.progress).toEqual({ state: 'running', done: 2, total: 5, file: '', error: '' })
    expect(sheet.instances).toBe(3)
  })

  test("a started export's first progress, come before the answer, is not overwritten by the wait for it", async () => {
    sheet.updateProgressFromJuce('{"state":"done","done":3,"total":3,"file":"old.pdf"}')
    let answer
    callNative.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
    const exporting = sheet.exportSheet()
    sheet.updateProgressFromJuce('{"state":"running","done":1,"total":7}')
    answer(true)
    await exporting
    expect(sheet.progress).toMatchObject({ state: 'running', done: 1, total: 7 })
  })

  test('a started export with no progress yet shows as running, not as the last outcome', async () => {
    sheet.updateProgressFromJuce('{"state":"done","done":3,"total":3,"file":"old.pdf"}')
    await sheet.exportSheet()
    expect(sheet.progress).toMatchObject({ state: 'running', total: 0 })
  })
})
