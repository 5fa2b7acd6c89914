-- Sound as the scripts play it: the sound manager's music from the package's resources and
-- its effects, a clip from a bundle, and an audio source of the script's own.
local sounds = LuaFramework.LuaHelper.GetSoundManager()

describe("the sound manager", function()
    it("plays the package's music and an effect while the settings allow them", function()
        local clip = sounds:LoadAudioClip("Sound/bgm")
        assert.is_true(IsInstanceOf(clip, Engine.AudioClip))
        assert.are.equal(clip, sounds:LoadAudioClip("Sound/bgm")) -- kept once loaded
        assert.is_true(clip.length > 0)
        assert.is_true(clip.frequency > 0 and clip.channels > 0 and clip.samples > 0)
        assert.is_true(sounds:CanPlayBackSound())
        assert.is_true(sounds:CanPlaySoundEffect())
        sounds:PlayBacksound("Sound/bgm", true)
        local music = sounds.entity:GetComponent("AudioSource")
        assert.is_true(music.isPlaying)
        assert.is_true(music.loop)
        assert.are.equal(clip, music.clip)
        sounds:PlayBacksound("Sound/bgm", false)
        assert.is_false(music.isPlaying)
        assert.is_nil(music.clip)
        sounds:Play(clip, Engine.Vector3.zero)
        Engine.StoredSettings.SetInt("LuaFramework_BackSound", 0)
        Engine.StoredSettings.SetInt("LuaFramework_SoundEffect", 0)
        assert.is_false(sounds:CanPlayBackSound())
        assert.is_false(sounds:CanPlaySoundEffect())
        Engine.StoredSettings.DeleteAll()
    end)
end)

describe("an audio source", function()
    it("plays a clip from a bundle and keeps its fields", function()
        local horn
        Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/Sounds/Horn.wav", function(info) horn = info end)
        while not horn do coroutine.step(1) end
        local clip = horn:LoadAudioClip(horn.mainObject)
        assert.are.equal("Horn", clip.name)
        local source = Engine.Entity.New("Truck"):AddComponent("AudioSource")
        assert.is_true(IsInstanceOf(source, Engine.AudioSource))
        source.clip = clip
        source.volume = 0.5
        source.pitch = 1.5
        source.mute = true
        source.playOnAwake = false
        source.loop = false
        assert.are.equal(0.5, source.volume)
        assert.are.equal(1.5, source.pitch)
        assert.is_true(source.mute)
        assert.has_error(function() source.volume = "loud" end)
        source:Play()
        assert.is_true(source.isPlaying)
        coroutine.step(1)
        assert.is_true(source.isPlaying)
        assert.is_true(source.time > 0)
        source:Pause()
        assert.is_false(source.isPlaying)
        source:Stop()
        assert.are.equal(0, source.time)
        source:PlayOneShot(clip)
        source:PlayOneShot(clip, 0.5)
        Engine.AudioSource.PlayClipAtPoint(clip, Engine.Vector3.one)
        Engine.AudioSource.PlayClipAtPoint(clip, Engine.Vector3.one, 0.3)
        -- A clip plays to its end and stops.
        source.mute = false
        source:Play()
        coroutine.step(math.ceil(clip.length / Engine.Time.deltaTime) + 2)
        assert.is_false(source.isPlaying)
    end)
end)
