import { afterEach, describe, expect, test, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { callNative } from '../../src/bridge.js'
import ModeToggle from '../../src/components/ModeToggle.vue'
import Login from '../../src/components/Login.vue'
import SettingsPopup from '../../src/components/SettingsPopup.vue'
import FooterPluginVersion from '../../src/components/FooterPluginVersion.vue'
import { callsOf, mountWith } from './helpers.js'

vi.mock('../../src/bridge.js', async () => (await import('./bridgeMock.js')).bridgeMock())

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('mode switch', () => {
  test('disabled while the mode cannot change', () => {
    const { wrapper } = mountWith(ModeToggle, {
      fields: { parameters: { mode: 2 }, status: { logged: false } },
    })
    expect(wrapper.get('input').element.disabled).toBe(true)
  })

  test("flipping asks for the other mode and keeps showing the plug-in's mode", async () => {
    const { wrapper, store } = mountWith(ModeToggle, {
      fields: { parameters: { mode: 2 }, status: { logged: true } },
    })
    const input = wrapper.get('input')
    expect(input.element.disabled).toBe(false)
    await input.setValue(true)
    expect(callsOf(callNative, 'toggleMode')).toEqual([[1]])
    expect(input.element.checked).toBe(false)
    store.parameters = { mode: 1 }
    await wrapper.vm.$nextTick()
    expect(input.element.checked).toBe(true)
    expect(wrapper.text()).toBe('LocalCloud')
  })
})

describe('account menu', () => {
  test('signed out: a login button that opens the sign-in dialog', async () => {
    const { wrapper, store } = mountWith(Login, { fields: { status: { logged: false } } })
    const button = wrapper.get('[data-testid="login-button"]')
    expect(button.element.textContent).toBe('\u00a0login ')
    await button.trigger('click')
    expect(store.showLoginPopup).toBe(true)
  })

  test('signed in: the e-mail cut at 35 characters, and "Logout"', async () => {
    const email = 'drummer.with.a.long.name@studio-example.org'
    expect(email.length).toBeGreaterThan(35)
    const { wrapper } = mountWith(Login, { fields: { status: { logged: true, userEmail: email } } })
    expect(wrapper.get('[data-testid="account-button"]').text()).toBe(`${email.slice(0, 35)}...`)
    await wrapper.get('[data-testid="logout"]').trigger('click')
    expect(callsOf(callNative, 'logout')).toEqual([[]])
  })
})

describe('settings dialog', () => {
  const appProperties = {
    resizeMaxDimensionCloud: '',
    resizeMaxDimensionLocal: '2268',
    localSaveFolder: '/home/musician/Rigshot',
    invertVerticalZoomScroll: '1',
    invertHorizontalZoomScroll: '0',
    resize: '1',
    localSave: '0',
    acceptCompanionApp: '1',
  }

  test('check boxes show "1" as ticked and write at once', async () => {
    const { wrapper } = mountWith(SettingsPopup, { fields: { appProperties, showSettingsPopup: true } })
    const box = (id) => wrapper.get(`[data-testid="${id}"]`)
    expect(box('invert-vertical').element.checked).toBe(true)
    expect(box('invert-horizontal').element.checked).toBe(false)
    expect(box('local-save').element.checked).toBe(false)
    expect(box('accept-companion-app').element.checked).toBe(true)
    await box('local-save').setValue(true)
    await box('invert-vertical').setValue(false)
    await box('accept-companion-app').setValue(false)
    expect(callsOf(callNative, 'editAppProperty')).toEqual([
      ['localSave', true],
      ['invertVerticalZoomScroll', false],
      ['acceptCompanionApp', false],
    ])
  })

  test("the window's size offers the contract's zooms, shows the nearest to the setting and writes at once", async () => {
    const { wrapper, store } = mountWith(SettingsPopup, {
      fields: { appProperties: { ...appProperties, editorZoom: '1.5' }, showSettingsPopup: true },
    })
    const select = wrapper.get('[data-testid="editor-zoom"]')
    expect(select.findAll('option').map((option) => option.text())).toEqual([
      '75 %',
      '100 %',
      '125 %',
      '150 %',
      '175 %',
      '200 %',
    ])
    expect(select.element.value).toBe('1.5')
    await select.setValue('2')
    expect(callsOf(callNative, 'editAppProperty')).toEqual([['editorZoom', '2']])
    store.appProperties = { ...appProperties, editorZoom: '1.6' }
    await wrapper.vm.$nextTick()
    expect(select.element.value).toBe('1.5')
    store.appProperties = { ...appProperties }
    await wrapper.vm.$nextTick()
    expect(select.element.value).toBe('1')
  })

  test('typing 2000 into the cloud maximum sends one number a second after the last keystroke', async () => {
    vi.useFakeTimers()
    const { wrapper } = mountWith(SettingsPopup, { fields: { appProperties, showSettingsPopup: true } })
    const field = wrapper.get('[data-testid="cloud-max"]')
    expect(field.element.value).toBe('1134')
    for (const text of ['113', '11', '1', '', '2', '20', '200', '2000']) {
      await field.setValue(text)
      vi.advanceTimersByTime(300)
    }
    expect(callsOf(callNative, 'editAppProperty')).toEqual([])
    vi.advanceTimersByTime(700)
    expect(callsOf(callNative, 'editAppProperty')).toEqual([['resizeMaxDimensionCloud', 2000]])
  })

  test('the folder and the local maximum have their own timers', async () => {
    vi.useFakeTimers()
    const { wrapper } = mountWith(SettingsPopup, { fields: { appProperties, showSettingsPopup: true } })
    await wrapper.get('[data-testid="local-max"]').setValue('3000')
    await wrapper.get('[data-testid="local-folder"]').setValue('/data/pictures')
    vi.advanceTimersByTime(1000)
    expect(callsOf(callNative, 'editAppProperty')).toEqual([
      ['resizeMaxDimensionLocal', 3000],
      ['localSaveFolder', '/data/pictures'],
    ])
  })

  test('"Empty deleted pictures" asks the plug-in once and waits for its answer', async () => {
    let answer
    callNative.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
    const { wrapper } = mountWith(SettingsPopup, { fields: { appProperties, showSettingsPopup: true } })
    const button = wrapper.get('[data-testid="empty-deleted"]')
    await button.trigger('click')
    expect(button.element.disabled).toBe(true)
    await button.trigger('click')
    expect(callsOf(callNative, 'emptyDeletedPictures')).toEqual([[]])
    answer(true)
    await flushPromises()
    expect(button.element.disabled).toBe(false)
  })
})

describe('new version notice', () => {
  async function footerWith(answer) {
    vi.useFakeTimers()
    const fetchMock = vi.fn(async () => ({ json: async () => answer }))
    vi.stubGlobal('fetch', fetchMock)
    const { wrapper } = mountWith(FooterPluginVersion, {
      fields: {
        appProperties: {
          baseUrl: 'https://cloud.example',
          platform: 'linux',
          versionNumber: '10',
          versionText: 'v0.45',
        },
      },
    })
    vi.advanceTimersByTime(29999)
    expect(fetchMock).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    await flushPromises()
    return { wrapper, fetchMock }
  }

  test('version 11 against "10" shows the notice; the check repeats hourly', async () => {
    const { wrapper, fetchMock } = await footerWith({ version_number: 11, version_text: '0.46' })
    expect(fetchMock).toHaveBeenCalledWith(
      'https://cloud.example/api/plugin-version?os=linux',
      expect.objectContaining({ method: 'GET' }),
    )
    expect(wrapper.get('[data-testid="new-version"]').attributes('title')).toBe(
      'A new plugin version is available: v0.46',
    )
    expect(wrapper.text()).toBe('v0.45')
    vi.advanceTimersByTime(3600000)
    expect(fetchMock).toHaveBeenCalledTimes(2)
    wrapper.unmount()
  })

  test.each([[{ version_number: '10', version_text: '0.45' }], [{}]])('answer %j shows no notice', async (answer) => {
    const { wrapper } = await footerWith(answer)
    expect(wrapper.find('[data-testid="new-version"]').exists()).toBe(false)
    wrapper.unmount()
  })
})
