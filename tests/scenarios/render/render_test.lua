-- Pictures, played with --render (args.txt): a camera of the script's draws into a render
-- texture of the script's, and the screenshot component saves it; the file read back holds
-- the drawn cone over the camera's background, not the background alone.
local AB = Tarvo.ABSystem
local manager = AB.AssetBundleManager.Instance

local function Load(path)
    local record
    manager:Load(path, function(info) record = info end)
    while not record do coroutine.step(1) end
    return record
end

local function ReadFile(path)
    local f = assert(io.open(path, "rb"))
    local bytes = f:read("*a")
    f:close()
    return bytes
end

describe("a screenshot", function()
    it("holds what the camera drew", function()
        local cone = Load("Assets/Models/Cone.entity"):Instantiate()
        local lens = Engine.Entity.New("Shot")
        lens.transform.position = Engine.Vector3.New(0.3, 0.3, -2)
        local camera = lens:AddComponent("Camera")
        camera.backgroundColor = Engine.Color.New(0, 0, 1, 1)
        camera.targetTexture = Engine.RenderTexture.New(32, 32)
        assert.are.equal(32, camera.targetTexture.width)
        local saver = lens:AddComponent("SaveRenderTexture")
        coroutine.step(2) -- its Start takes the camera's texture; a frame draws

        saver:save()
        -- The settings put the screenshots in the data directory (screenshot_dir).
        local data = LuaFramework.Util.DataPath:gsub("/$", "")
        local png = ReadFile(data .. "/screenshots/Shot.png")
        local picture = Engine.Texture2D.New(1, 1)
        assert.is_true(picture:DecodePng(png))
        assert.are.equal(32, picture.width)
        -- The corner is the background; the middle is the cone, in its paint's orange, lit.
        local corner, middle = picture:GetPixel(1, 30), picture:GetPixel(16, 16)
        assert.near(1, corner.b, 0.02)
        assert.near(0, corner.r, 0.02)
        assert.is_true(middle.r > 0.3 and middle.r > middle.b, tostring(middle))
        Engine.Object.Destroy(cone)
        Engine.Object.Destroy(lens)
    end)
end)
