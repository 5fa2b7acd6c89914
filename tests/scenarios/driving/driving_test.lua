-- The road world's physics and zones as the scripts meet them: a body that falls on the
-- road raises the collision events with their contact, one that passes a trigger zone the
-- trigger events; the zone components hold what the scripts read and write.
local V3 = Engine.Vector3

local function Box(name, position, size)
    local go = Engine.Entity.New(name)
    go.transform.position = position
    local box = go:AddComponent("BoxCollider")
    box.size = size
    return go, box
end

describe("the physics", function()
    it("tells a scripted body of its collisions and triggers", function()
        local road = Box("Road", V3.New(0, -0.5, 0), V3.New(50, 1, 50))
        local zone, trigger = Box("Zone", V3.New(0, 2, 0), V3.New(4, 1, 4))
        trigger.isTrigger = true
        assert.is_true(IsInstanceOf(trigger, Engine.Collider))
        assert.is_true(trigger.isTrigger)

        local crate, crateBox = Box("Crate", V3.New(0, 4, 0), V3.one)
        assert.is_true(IsInstanceOf(crateBox, Engine.BoxCollider))
        assert.are.equal(V3.one, crateBox.size)
        crate:AddComponent("PhysicsBody")
        local events = {}
        local contact
        crate:AddComponent("GameBehaviour"):AddLuaFunc({
            OnCollisionEnter = function(self, go, collision)
                assert.is_true(IsInstanceOf(collision, Engine.Collision))
                contact = {
                    entity = collision.entity, collider = collision.collider, transform = collision.transform,
                    count = collision.contactCount, point = collision:GetContactPoint(0),
                    normal = collision:GetContactNormal(0), speed = collision.relativeVelocity.magnitude,
                    impulse = collision.impulse.magnitude,
                }
                events[#events + 1] = "enter " .. collision.entity.name
            end,
            OnTriggerEnter = function(self, go, other)
                assert.is_true(IsInstanceOf(other, Engine.Collider))
                events[#events + 1] = "trigger " .. other.entity.name
            end,
            OnTriggerExit = function(self, go, other) events[#events + 1] = "left " .. other.entity.name end,
        })
        for _ = 1, 120 do
            if contact then break end
            coroutine.step(1)
        end
        assert.are.same({ "trigger Zone", "left Zone", "enter Road" }, events)
        assert.are.equal(road, contact.entity)
        assert.are.equal(road, contact.collider.entity)
        assert.are.equal(road.transform, contact.transform)
        assert.is_true(contact.count >= 1)
        assert.near(0, contact.point.y, 0.1)
        assert.near(1, math.abs(contact.normal.y), 1e-3)
        assert.is_true(contact.speed > 1)
        assert.is_true(contact.impulse > 0)
        assert.is_false(IsNull(zone))
    end)

    it("hands a script every collider shape as its own class", function()
        for _, c in ipairs({ { "SphereCollider", "radius", 2 }, { "CapsuleCollider", "height", 3 },
            { "MeshCollider", "convex", true }, { "BoxCollider", "center", V3.up } }) do
            local collider = Engine.Entity.New(c[1]):AddComponent(c[1])
            assert.is_true(IsInstanceOf(collider, Engine[c[1]]), c[1])
            assert.is_true(IsInstanceOf(collider, Engine.Collider), c[1])
            collider[c[2]] = c[3]
            assert.are.equal(c[3], collider[c[2]], c[1])
        end
    end)
end)

describe("the road zones", function()
    it("keep the limits the scripts set", function()
        local go = Engine.Entity.New("Zone")
        local speed, brake, limit = go:AddComponent("SpeedLimit"), go:AddComponent("BrakeZone"), go:AddComponent("Limit")
        assert.are.equal(80, speed.limit)
        assert.are.equal(25, brake.LimitSpeed)
        assert.are.equal(80, limit.limit_speed)
        assert.is_true(limit.isExpressway)
        speed.limit = 60
        brake.LimitSpeed = 12.5
        limit.limit_speed = 100
        limit.isExpressway = false
        assert.are.same({ 60, 12.5, 100, false }, { speed.limit, brake.LimitSpeed, limit.limit_speed, limit.isExpressway })
        assert.has_error(function() speed.limit = "fast" end)
        assert.are.equal(60, speed.limit)
        local spline = go:AddComponent("Spline")
        spline.closed = true
        assert.are.equal(0, spline.pointCount)
        assert.is_true(spline.closed)
    end)
end)
