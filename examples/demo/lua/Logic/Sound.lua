-- The music and the horn come from the sound bundle; the sound manager plays them, and the
-- stored settings switch them: every lap the music is switched by writing its setting.
Sound = {}

local MUSIC = "Sound/Music"
local BACK_SOUND = "LuaFramework_BackSound"

function Sound.Load()
    local sound = LuaFramework.LuaHelper.GetSoundManager()
    LuaFramework.LuaHelper.GetResManager():Load("Assets/Sound/Sound.entity", function(info)
        if info == nil then
            print("demo: sound missing")
            return
        end
        -- The clips keep the bundle while the sound manager holds them.
        sound:Add(MUSIC, info:LoadAsset(sound, "Music"))
        Sound.horn = info:LoadAsset(sound, "Horn")
        sound:PlayBacksound(MUSIC, sound:CanPlayBackSound())
        print("demo: music " .. (sound:CanPlayBackSound() and "on" or "off"))
    end)
end

function Sound.Lap()
    local sound = LuaFramework.LuaHelper.GetSoundManager()
    local truck = Engine.Entity.FindByTag("car")
    if Sound.horn and not IsNull(truck) then sound:Play(Sound.horn, truck.transform.position) end
    Engine.StoredSettings.SetInt(BACK_SOUND, sound:CanPlayBackSound() and 0 or 1)
    sound:PlayBacksound(MUSIC, sound:CanPlayBackSound())
    print("demo: music " .. (sound:CanPlayBackSound() and "on" or "off"))
end
