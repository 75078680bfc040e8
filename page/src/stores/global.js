import { defineStore } from 'pinia'
import { markRaw } from 'vue'
import { Socket } from 'phoenix'
import { callNative, getInitialisationText } from '../bridge.js'
import { acceptUpdate } from '../lib/updateFilter.js'
import { Mode, TOAST_DURATION_MS, ToastType } from '../lib/constants.js'
import { reconnectAfterMs } from '../lib/reconnect.js'

// A document the plug-in sends as null (local pictures in cloud mode or when
// there are none) is stored as an empty object, so views can always index it.
function asDocument(value) {
  return value === null || value === undefined ? {} : value
}

function parseInitialisation(key) {
  const text = getInitialisationText(key)
  if (text === undefined || text === null || text === '') return {}
  try {
    return asDocument(typeof text === 'string' ? JSON.parse(text) : text)
  } catch {
    return {}
  }
}

function makeToastId() {
  return `t${Date.now()}-${Math.floor(Math.random() * 100)}`
}

export const useGlobalStore = defineStore('global', {
  state: () => ({
    socket: null,
    socketConnected: false,
    localChannel: null,
    localInstanceChannel: null,
    toasts: [],
    appProperties: parseInitialisation('appProperties'),
    status: parseInitialisation('status').status ?? {},
    parameters: parseInitialisation('parameters'),
    projectsData: parseInitialisation('projects'),
    cachedPictures: parseInitialisation('cachedPictures'),
    cachedPicturesHD: parseInitialisation('cachedPicturesHD'),
    localPicturesData: parseInitialisation('localPictures'),
    showLoginPopup: false,
    showSettingsPopup: false,
  }),

  getters: {
    canChangeMode(state) {
      if (state.status.fromAnotherAccount === true) return false
      const local = Number(state.parameters.mode) === Mode.Local
      if (local && Object.keys(state.cachedPictures ?? {}).length > 0) return false
      if (local && state.status.logged !== true) return false
      return true
    },
    isReadOnly(state) {
      return !(
        state.status.internet === true &&
        state.status.logged === true &&
        state.status.fromAnotherAccount !== true
      )
    },
    isLocalOnlineConnected(state) {
      return state.socketConnected && state.localChannel !== null
    },
    isLocalLanConnected(state) {
      return state.status.localLanConnected === true
    },
  },

  actions: {
    updateAppPropertiesFromJuce(text) {
      if (!acceptUpdate('appProperties', text)) return
      try {
        this.appProperties = asDocument(JSON.parse(text))
      } catch (error) {
        console.error(error)
      }
    },
    updateStatusFromJuce(text) {
      if (!acceptUpdate('status', text)) return
      try {
        const parsed = JSON.parse(text)
        if (parsed && typeof parsed === 'object' && 'status' in parsed) this.status = asDocument(parsed.status)
      } catch {
        // a malformed document leaves the status as it was
      }
    },
    updateParametersFromJuce(text) {
      this.replaceDocument('parameters', 'parameters', text)
    },
    updateProjectsFromJuce(text) {
      this.replaceDocument('projects', 'projectsData', text)
    },
    updateCachedPicturesFromJuce(text) {
      this.replaceDocument('cachedPictures', 'cachedPictures', text)
    },
    updateCachedPicturesHDFromJuce(text) {
      this.replaceDocument('cachedPicturesHD', 'cachedPicturesHD', text)
    },
    updateLocalPicturesFromJuce(text) {
      this.replaceDocument('localPictures', 'localPicturesData', text)
    },
    replaceDocument(documentName, field, text) {
      if (!acceptUpdate(documentName, text)) return
      try {
        this[field] = asDocument(JSON.parse(text))
      } catch {
        // a malformed document leaves the store unchanged
      }
    },

    toggleLoginPopup() {
      this.showLoginPopup = !this.showLoginPopup
    },
    toggleSettingsPopup() {
      this.showSettingsPopup = !this.showSettingsPopup
    },

    displayToast(text) {
      let record
      try {
        record = JSON.parse(text)
      } catch {
        return
      }
      if (!record || typeof record !== 'object') return
      this.toasts.push({
        message: record.message ?? '',
        id: makeToastId(),
        type: record.type ? record.type : ToastType.Error,
        duration: TOAST_DURATION_MS,
      })
    },
    toastConsumed(id) {
      this.toasts = this.toasts.filter((toast) => toast.id !== id)
    },

    connectSocket() {
      const token = this.appProperties.userToken ?? ''
      if (this.status.logged === true && token !== '' && !this.socket) {
        const socket = markRaw(
          new Socket(this.appProperties.wsUrl, {
            params: { token },
            reconnectAfterMs,
          }),
        )
        socket.onOpen(() => this.joinLocalChannels(socket))
        socket.onClose(() => {
          console.log('close')
          // a socket closed by disconnectSocket may report after its
          // replacement opened; only the current one decides the flag
          if (this.socket === null || this.socket === socket) this.socketConnected = false
        })
        socket.onError((error) => {
          console.log('error', error)
        })
        this.socket = socket
      }
      if (this.socket && !this.socket.isConnected()) this.socket.connect()
    },

    joinLocalChannels(socket) {
      if (this.socket !== socket) return
      this.socketConnected = true
      const accountId = this.status.userAccountId
      const instanceId = this.parameters.uniqueId
      if (accountId === undefined || accountId === null || accountId === '') return
      if (instanceId === undefined || instanceId === null || instanceId === '') return

      const localChannel = markRaw(
        socket.channel(`local:${accountId}`, {
          presence: true,
          instance_id: instanceId,
          title: this.parameters.localTrackTitle || 'Track',
        }),
      )
      this.localChannel = localChannel
      localChannel.join()

      const instanceChannel = markRaw(socket.channel(`local_instance:${accountId}_${instanceId}`, {}))
      instanceChannel.on('new_picture', (payload) => {
        callNative('onlineLocalPictureReceived', payload)
      })
      this.localInstanceChannel = instanceChannel
      instanceChannel.join()
    },

    disconnectSocket() {
      if (!this.socket) return
      this.localChannel?.leave()
      this.localChannel = null
      this.localInstanceChannel?.leave()
      this.localInstanceChannel = null
      this.socket.disconnect()
      this.socket = null
    },

    updatedLocalChannelTitle(title) {
      if (!this.socketConnected || !this.localChannel) this.connectSocket()
      if (this.localChannel) this.localChannel.push('update_track', { title })
    },
  },
})
