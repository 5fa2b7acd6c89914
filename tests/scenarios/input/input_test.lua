-- What the player feeds from its input file (input.txt beside this one) as a game script
-- reads it: axes, virtual buttons, keys, a finger and the mouse, presses as edges.
local I = Engine.Input

-- Waits for a frame where the condition holds; false after `frames` frames.
local function WaitFor(condition, frames)
    for _ = 1, frames or 200 do
        if condition() then return true end
        coroutine.step(1)
    end
    return condition()
end

describe("the input", function()
    it("holds the axes the file set", function()
        assert.near(-1, I.GetAxisRaw("Vertical"), 1e-6)
        assert.near(0.5, I.GetAxisRaw("Horizontal"), 1e-6)
        assert.is_true(WaitFor(function() return math.abs(I.GetAxis("Horizontal") - 0.5) < 1e-3 end))
        assert.are.equal(0, I.GetAxisRaw("Mouse ScrollWheel"))
    end)

    it("shows a tapped button and key for one frame each way", function()
        assert.is_true(WaitFor(function() return I.GetButtonDown("Fire1") end))
        assert.is_true(I.GetButton("Fire1"))
        assert.is_true(I.GetKeyDown("Space"))
        assert.is_true(I.GetKey(Engine.KeyCode.Space))
        assert.is_true(I.anyKey)
        assert.is_true(I.anyKeyDown)
        coroutine.step(1)
        assert.is_false(I.GetButtonDown("Fire1"))
        assert.is_true(I.GetButtonUp("Fire1"))
        assert.is_true(I.GetKeyUp(Engine.KeyCode.Space))
        assert.is_false(I.GetKey("Space"))
        assert.has_error(function() I.GetKey("Spacebar") end, 'no key is named "Spacebar"')
    end)

    it("follows a finger from touch to lift", function()
        assert.is_true(I.touchSupported)
        assert.is_true(WaitFor(function() return I.touchCount == 1 and I.GetTouch(0).phase == Engine.TouchPhase.Began end))
        local touch = I.GetTouch(0)
        assert.is_true(IsInstanceOf(touch, Engine.Touch))
        assert.are.equal(0, touch.fingerId)
        assert.are.equal(Engine.Vector2.New(640, 360), touch.position)
        assert.are.equal(Engine.Vector2.New(640, 360), touch.rawPosition)
        assert.are.equal(1, touch.tapCount)
        coroutine.step(1)
        touch = I.touches[1]
        assert.are.equal(Engine.TouchPhase.Moved, touch.phase)
        assert.are.equal(Engine.Vector2.New(10, 0), touch.deltaPosition)
        assert.is_true(touch.deltaTime > 0)
        coroutine.step(1)
        assert.are.equal(Engine.TouchPhase.Ended, I.GetTouch(0).phase)
        coroutine.step(1)
        assert.are.equal(0, I.touchCount)
        assert.has_error(function() I.GetTouch(0) end)
        for _, phase in ipairs({ "Stationary", "Canceled" }) do
            assert.are.equal("number", type(Engine.TouchPhase[phase]), phase)
        end
    end)

    it("reads the mouse", function()
        assert.is_true(I.mousePresent)
        assert.are.equal(Engine.Vector3.New(100, 200, 0), I.mousePosition)
        assert.is_true(WaitFor(function() return I.GetMouseButtonDown(0) end))
        assert.is_true(I.GetMouseButton(0))
        assert.is_true(I.GetKey("Mouse0"))
        assert.are.equal(Engine.Vector2.New(0, 2), I.mouseScrollDelta)
        coroutine.step(1)
        assert.is_true(I.GetMouseButtonUp(0))
        assert.is_false(I.GetMouseButton(1) or I.GetMouseButtonDown(2))
    end)
end)
