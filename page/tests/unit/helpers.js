import { createPinia, setActivePinia } from 'pinia'
import { mount } from '@vue/test-utils'
import { useGlobalStore } from '../../src/stores/global.js'

// A fresh store with the given fields, and a mount that uses it.
export function freshStore(fields = {}) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const store = useGlobalStore()
  store.$patch(fields)
  return { pinia, store }
}

export function mountWith(component, { fields = {}, props = {}, attachTo } = {}) {
  const { pinia, store } = freshStore(fields)
  const wrapper = mount(component, { props, attachTo, global: { plugins: [pinia] } })
  return { wrapper, store }
}

// Calls made to the mocked callNative, as [name, ...args] lists.
export function callsOf(callNative, name) {
  return callNative.mock.calls.filter(([n]) => n === name).map(([, ...args]) => args)
}
