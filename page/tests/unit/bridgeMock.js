import { vi } from 'vitest'

// Shape of the fake that replaces src/bridge.js in unit tests.
export function bridgeMock() {
  return {
    callNative: vi.fn(() => Promise.resolve(true)),
    subscribe: vi.fn((name, handler) => ({ name, handler })),
    unsubscribe: vi.fn(),
    getInitialisationText: vi.fn(() => undefined),
  }
}
