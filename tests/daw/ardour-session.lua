-- Driven by tests/daw/check-ardour-session through ardour7-lua, Ardour's headless session tool,
-- on its "None (Dummy)" backend: no audio device is needed.
--
--   ardour-session.lua make <session folder> <command that posts a picture>
--     a new session with a track "Drums" and the plug-in on it; runs, posts, runs, saves.
--   ardour-session.lua reopen <session folder> <command that posts a picture>
--     opens it again, finds the plug-in restored on "Drums", posts another picture, runs and
--     saves a snapshot named "reopened".
--
-- Each phase is a process of its own: in Ardour 7.3 a second session opened in the process that
-- closed the first crashes when the audio engine restarts (with any plug-in on a track).

local phase, folder, post = arg[1], arg[2], arg[3]
assert (phase == "make" or phase == "reopen", "usage: ardour-session.lua make|reopen <folder> <post command>")

local name = "drums"

-- Process cycles run through the plug-in while Lua waits. The limit counts waits of a
-- millisecond, so a loaded machine gets longer still.
local function run_cycles (count)
	assert (ARDOUR.LuaAPI.wait_for_process_callback (count, 120000), "the engine ran no process cycles")
end

local function post_picture ()
	local ok, how, code = os.execute (post)
	assert (ok, string.format ("posting the picture failed (%s %s)", tostring (how), tostring (code)))
end

-- The plug-in on the track, as Ardour loaded it: a plug-in insert of the VST3 type (a plug-in
-- Ardour could not load would be a stub that nth_plugin skips).
local function rigshot_on (track)
	local proc = track:nth_plugin (0)
	assert (not proc:isnil (), "no plug-in on " .. track:name ())
	local insert = proc:to_insert ()
	assert (proc:name () == "Rigshot", "the track's plug-in is " .. proc:name ())
	assert (insert:type () == ARDOUR.PluginType.VST3, "the plug-in is not the VST3")
	assert (proc:active (), "the plug-in is not active")
	return insert
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")

if phase == "make" then
	assert (create_session (folder, name, 48000), "the session was not created")
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Drums", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "the track was not made")
	local track = tracks:front ()

	local proc = ARDOUR.LuaAPI.new_plugin (Session, "Rigshot", ARDOUR.PluginType.VST3, "")
	assert (not proc:isnil (), "Ardour did not instantiate the plug-in (is it in its scan cache?)")
	assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the plug-in was not added to the track")
	proc = nil
	rigshot_on (track)
else
	assert (load_session (folder, name), "the session did not open again")
	local track = Session:route_by_name ("Drums")
	assert (not track:isnil (), "no track Drums in the reopened session")
	rigshot_on (track)
end

run_cycles (100)
post_picture ()
run_cycles (100)

if phase == "make" then
	assert (Session:save_state ("", false, false, false, false, false) == 0, "the session was not saved")
else
	assert (Session:save_state ("reopened", false, false, false, false, false) == 0, "the snapshot was not saved")
end
close_session ()
print ("ardour-session: " .. phase .. " done")
