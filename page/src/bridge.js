// The only door between the page and the plug-in. Everything that needs the
// initialisation data, native events or native functions goes through here, so
// tests can swap this one module for a fake.
import { getNativeFunction } from 'juce-framework-frontend'

const nativeFunctions = new Map()

function backend() {
  return window.__JUCE__.backend
}

// Initialisation entries arrive as a one-element list holding the JSON text.
// Returns that text, or undefined when the entry is absent.
export function getInitialisationText(key) {
  const entry = window.__JUCE__?.initialisationData?.[key]
  if (Array.isArray(entry)) return entry.length > 0 ? entry[0] : undefined
  return entry
}

// Subscribes to a native event; the handler receives the payload (JSON text).
// Returns a token for unsubscribe().
export function subscribe(eventName, handler) {
  const subscription = { active: true }
  subscription.token = backend().addEventListener(eventName, (payload) => {
    if (subscription.active) handler(payload)
  })
  return subscription
}

// The frontend library's Backend.removeEventListener hands its token on in a
// form its own listener list does not match, so the listener stays registered.
// Switching the wrapper off here is what really stops delivery.
export function unsubscribe(subscription) {
  if (!subscription || !subscription.active) return
  subscription.active = false
  backend().removeEventListener(subscription.token)
}

// Calls a native function. The promise resolves with the plug-in's completion
// value and never rejects.
export function callNative(name, ...args) {
  let fn = nativeFunctions.get(name)
  if (!fn) {
    fn = getNativeFunction(name)
    nativeFunctions.set(name, fn)
  }
  return fn(...args)
}
