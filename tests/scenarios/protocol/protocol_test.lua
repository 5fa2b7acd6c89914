-- The protocol modules a game script requires: protobuf messages from a descriptor set
-- (pb), sproto schemas parsed at run time (sproto), and the JSON module.

-- Protobuf's wire form, enough to write a file descriptor set by hand.
local function Varint(n)
    local out = {}
    repeat
        local b = n % 128
        n = math.floor(n / 128)
        out[#out + 1] = string.char(n > 0 and b + 128 or b)
    until n == 0
    return table.concat(out)
end
local function Field(number, bytes) return Varint(number * 8 + 2) .. Varint(#bytes) .. bytes end
local function Number(number, value) return Varint(number * 8) .. Varint(value) end

-- FieldDescriptorProto: name 1, number 3, label 4 (1 optional, 3 repeated), type 5.
local function FieldDesc(name, number, label, type_)
    return Field(1, name) .. Number(3, number) .. Number(4, label) .. Number(5, type_)
end
local kTruck = Field(1, "truck.proto") .. Field(2, "road") .. Field(4, Field(1, "Truck")
    .. Field(2, FieldDesc("id", 1, 1, 5)) .. Field(2, FieldDesc("name", 2, 1, 9))
    .. Field(2, FieldDesc("cargo", 3, 3, 9)))

describe("the protocol modules", function()
    it("encode and decode protobuf messages of a loaded descriptor", function()
        local pb = require "pb"
        assert.is_true(pb.load(Field(1, kTruck)))
        assert.are.equal("road.Truck", (pb.type(".road.Truck")):sub(2))
        local bytes = pb.encode("road.Truck", { id = 7, name = "hauler", cargo = { "steel", "grain" } })
        assert.are.equal(Number(1, 7), bytes:sub(1, 2))
        local truck = pb.decode("road.Truck", bytes)
        assert.are.equal(7, truck.id)
        assert.are.equal("hauler", truck.name)
        assert.are.same({ "steel", "grain" }, truck.cargo)
        -- The bytes cross the socket's buffer unchanged.
        local buffer = LuaFramework.ByteBuffer.New()
        buffer:WriteBuffer(bytes)
        assert.are.equal("hauler", pb.decode("road.Truck", LuaFramework.ByteBuffer.New(buffer:ToBytes()):ReadBuffer()).name)
        assert.has_error(function() pb.decode("road.Truck", "\255\255\255") end)
    end)

    it("encode and decode sproto messages of a parsed schema", function()
        local sproto = require "sproto"
        local schema = sproto.parse([[
            .Truck { id 0 : integer
                     name 1 : string
                     cargo 2 : *string }
        ]])
        local bytes = schema:encode("Truck", { id = 3, name = "tipper", cargo = { "sand" } })
        local truck = schema:decode("Truck", bytes)
        assert.are.same({ id = 3, name = "tipper", cargo = { "sand" } }, truck)
        -- The packed form, as it goes over the wire.
        assert.are.same(truck, schema:pdecode("Truck", schema:pencode("Truck", truck)))
        assert.has_error(function() sproto.parse(".Truck { id 0 : nothing }") end)
    end)

    it("read and write JSON", function()
        local cjson = require "cjson"
        assert.are.same({ gear = 3, lights = { true, false } }, cjson.decode('{"gear": 3, "lights": [true, false]}'))
        assert.are.equal('{"gear":3}', cjson.encode({ gear = 3 }))
        local safe = require "cjson.safe"
        assert.is_nil(safe.decode("{broken"))
    end)
end)
