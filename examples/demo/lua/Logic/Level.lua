-- The level is content: the ground, the truck, the chase camera and the world object are
-- templates in bundles of their own. They are loaded through the resource manager, placed
-- as they are laid out, and wired up here: the world streams around the truck's detector.
Level = { parts = { "Ground", "Truck", "ChaseCamera", "World" }, loaded = {} }

local function place(done)
    local made = {}
    -- The truck before the camera: its Follow looks for the object tagged "car" when it starts.
    for _, name in ipairs(Level.parts) do
        made[name] = Level.loaded[name]:Instantiate()
    end
    local world, truck = made.World, made.Truck
    coroutine.start(function()
        -- The scene data is read when its component starts: the next frame.
        coroutine.step()
        local stream = world:GetComponent("QuadTreeStreamBehaviour")
        stream.detector = truck:GetComponent("SceneTransformDetector")
        stream:SetData(world:GetComponent("QuadTreeDataBehaviour").data)
        done(world, stream, truck)
    end)
end

-- Calls done(world, stream, truck) once every part is placed and the world streams.
function Level.Load(done)
    local res = LuaFramework.LuaHelper.GetResManager()
    local waiting = #Level.parts
    for _, name in ipairs(Level.parts) do
        res:Load("Assets/Level/" .. name .. ".entity", function(info)
            if info == nil or IsNull(info.mainObject) then error("demo: the level has no " .. name) end
            Level.loaded[name] = info
            waiting = waiting - 1
            if waiting == 0 then place(done) end
        end)
    end
end
