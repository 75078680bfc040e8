import { defineStore } from 'pinia'
import { markRaw } from 'vue'
import { Socket } from 'phoenix'
import { callNative, getInitialisationText } from '../bridge.js'
import { acceptUpdate } from '../lib/updateFilter.js'
import { Mode, SIGN_IN_PATIENCE_MS, TOAST_DURATION_MS, ToastType } from '../lib/constants.js'
import { plainMembers } from '../lib/liveAnnouncement.js'
import { reconnectAfterMs } from '../lib/reconnect.js'
import { normaliseConnectionInfo } from '../lib/connectionInfo.js'
import { readMarksDocument } from '../lib/marks.js'

// A document the plug-in sends as null (local pictures in cloud mode or when
// there are none) is stored as an empty object, so views can always index it.
function asDocument(value) {
  return value === null || value === undefined ? {} : value
}

// The page asks for every document again as it starts, and the plug-in answers with the texts it
// gave as initialisation data: on a big track, reading those again (the records, the marks, the
// addresses of hundreds of pictures) and redrawing from them delayed the first picture for
// nothing. So the update filter learns each initialisation text as if it had come as an event.
function parseInitialisation(key) {
  const text = getInitialisationText(key)
  if (text === undefined || text === null || text === '') return {}
  try {
    const document = asDocument(typeof text === 'string' ? JSON.parse(text) : text)
    if (typeof text === 'string') acceptUpdate(key, text)
    return document
  } catch {
    return {}
  }
}

function present(value) {
  return value !== undefined && value !== null && value !== ''
}

let signInTimer = null

function makeToastId() {
  return `t${Date.now()}-${Math.floor(Math.random() * 100)}`
}

export const useGlobalStore = defineStore('global', {
  state: () => ({
    socket: null,
    socketConnected: false,
    localChannel: null,
    localInstanceChannel: null,
    // account and instance the two channels were made for, "<account>_<instance>"
    localChannelsKey: null,
    // the last title told to the live channel; every (re)join announces it
    announcedTitle: null,
    signingIn: false,
    toasts: [],
    appProperties: parseInitialisation('appProperties'),
    status: parseInitialisation('status').status ?? {},
    parameters: parseInitialisation('parameters'),
    projectsData: parseInitialisation('projects'),
    cachedPictures: parseInitialisation('cachedPictures'),
    cachedPicturesHD: parseInitialisation('cachedPicturesHD'),
    localPicturesData: parseInitialisation('localPictures'),
    // picture id to its marks, for the pictures of the mode in force that have any
    marks: readMarksDocument(parseInitialisation('marks')),
    // whether marks are drawn over the pictures outside the drawing mode
    showMarks: true,
    // how a phone reaches this instance; null until the plug-in has told
    connectionInfo: null,
    showLoginPopup: false,
    showSettingsPopup: false,
  }),

  getters: {
    // Why the mode switch is locked, in words for its tooltip; empty when it is not.
    modeLockReason(state) {
      if (state.status.fromAnotherAccount === true) {
        return 'This track was created by another user, so this instance stays in cloud mode.'
      }
      const local = Number(state.parameters.mode) === Mode.Local
      if (local && Object.keys(state.cachedPictures ?? {}).length > 0) {
        return 'Delete the local pictures of this instance to switch to cloud mode.'
      }
      if (local && state.status.logged !== true) return 'Log in to switch to cloud mode.'
      return ''
    },
    canChangeMode() {
      return this.modeLockReason === ''
    },
    signInPending(state) {
      return state.signingIn && state.status.logged !== true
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
        if (parsed && typeof parsed === 'object' && 'status' in parsed) {
          this.status = asDocument(parsed.status)
          if (this.status.logged === true) this.endSignIn()
        }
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
    updateMarksFromJuce(text) {
      if (!acceptUpdate('marks', text)) return
      try {
        this.marks = readMarksDocument(JSON.parse(text))
      } catch {
        // a malformed document leaves the marks as they were
      }
    },
    toggleMarks() {
      this.showMarks = !this.showMarks
    },
    updateConnectionInfoFromJuce(text) {
      if (!acceptUpdate('connectionInfo', text)) return
      let parsed
      try {
        parsed = JSON.parse(text)
      } catch {
        return
      }
      const info = normaliseConnectionInfo(parsed)
      if (info) this.connectionInfo = info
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

    // The plug-in has the token; the account check that makes the status
    // "logged" is still running.
    beginSignIn() {
      this.signingIn = true
      clearTimeout(signInTimer)
      signInTimer = setTimeout(() => this.endSignIn(), SIGN_IN_PATIENCE_MS)
    },
    endSignIn() {
      clearTimeout(signInTimer)
      signInTimer = null
      this.signingIn = false
    },

    displayToast(text) {
      let record
      try {
        record = JSON.parse(text)
      } catch {
        return
      }
      if (!record || typeof record !== 'object') return
      this.showToast(record.message ?? '', record.type)
    },
    showToast(message, type) {
      this.toasts.push({
        message,
        id: makeToastId(),
        type: type ? type : ToastType.Error,
        duration: TOAST_DURATION_MS,
      })
    },
    toastConsumed(id) {
      this.toasts = this.toasts.filter((toast) => toast.id !== id)
    },

    connectSocket() {
      const token = this.appProperties.userToken ?? ''
      // The plug-in gives no address where the token may not travel.
      const url = this.appProperties.wsUrl ?? ''
      if (this.status.logged === true && token !== '' && url !== '' && !this.socket) {
        const socket = markRaw(
          new Socket(url, {
            params: { token },
            reconnectAfterMs,
            // The editor is often hidden (another window in front, the DAW minimised) while the
            // instance must stay present for the phone: the library would otherwise wait to be
            // shown before reconnecting after a blip.
            reconnectWhenHidden: true,
          }),
        )
        socket.onOpen(() => {
          if (this.socket !== socket) return
          this.socketConnected = true
          this.joinLocalChannels()
        })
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

    // The two channels are made once per socket, account and instance. After a
    // reconnection the library rejoins them itself; making new ones then would
    // leave two channels per topic, and the library's rejoin of the old ones
    // closes the new ones. Their join payload is read at every rejoin, so the
    // server always hears the current title.
    joinLocalChannels() {
      const socket = this.socket
      if (!socket || !this.socketConnected) return
      const accountId = this.status.userAccountId
      const instanceId = this.parameters.uniqueId
      const key = present(accountId) && present(instanceId) ? `${accountId}_${instanceId}` : null
      const current = this.localChannel
      // a channel the server closed or that was left is never rejoined by the library
      const usable = current && current.state !== 'closed' && current.state !== 'leaving'
      if (key !== null && key === this.localChannelsKey && usable) return
      this.leaveLocalChannels()
      if (key === null) return

      const localChannel = markRaw(
        socket.channel(`local:${accountId}`, () => ({
          presence: true,
          instance_id: instanceId,
          title: this.announcedTitle ?? (this.parameters.localTrackTitle || 'Track'),
        })),
      )
      const instanceChannel = markRaw(socket.channel(`local_instance:${accountId}_${instanceId}`, {}))
      instanceChannel.on('new_picture', (payload) => {
        callNative('onlineLocalPictureReceived', plainMembers(payload))
      })
      this.localChannel = localChannel
      this.localInstanceChannel = instanceChannel
      this.localChannelsKey = key
      localChannel.join()
      instanceChannel.join()
    },

    leaveLocalChannels() {
      this.localChannel?.leave()
      this.localChannel = null
      this.localInstanceChannel?.leave()
      this.localInstanceChannel = null
      this.localChannelsKey = null
    },

    disconnectSocket() {
      if (!this.socket) return
      this.leaveLocalChannels()
      this.socket.disconnect()
      this.socket = null
    },

    updatedLocalChannelTitle(title) {
      this.announcedTitle = title
      if (!this.socketConnected || !this.localChannel) this.connectSocket()
      if (this.localChannel) this.localChannel.push('update_track', { title })
    },
  },
})
