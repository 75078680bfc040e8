import { editorMinimumSize, editorZoomChoices, modes } from '../../../source/editor/BridgeContract.json'

// The numbers the plug-in uses for its modes, from the contract both sides read.
export const Mode = Object.freeze({ Cloud: modes.cloud, Local: modes.local })

export const ToastType = Object.freeze({ Success: 'success', Error: 'error', Info: 'info' })

export const AlertStatus = Object.freeze({ Info: 'info', Warning: 'warning', Error: 'error' })

export const TOAST_DURATION_MS = 3500

export const WEBSITE_URL = 'https://rigshot.app'

export const DOWNLOAD_URL = `${WEBSITE_URL}/plugin-download`

// The smallest page, in its own pixels, and the zooms the settings offer: from the contract.
export const MIN_EDITOR_WIDTH = editorMinimumSize.width

export const MIN_EDITOR_HEIGHT = editorMinimumSize.height

export const EDITOR_ZOOM_CHOICES = Object.freeze([...editorZoomChoices])

// The plug-in does not report a failed picture download; a cloud picture that
// has not come after this long is shown as failed, with a retry. It still
// shows if it comes later.
export const DOWNLOAD_PATIENCE_MS = 20000

// A sign-in that the account check has not confirmed within this time is taken
// as failed, and the bar offers "login" again.
export const SIGN_IN_PATIENCE_MS = 30000
