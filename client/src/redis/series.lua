#!lua name=vynseries
-- The writes of time-series tables that must be atomic on the table's node.
-- KEYS are the table's entry keys (one slot): [1] the entry hash (t type
-- '6', c created ms, m modified ms, n incarnation, x expiry '0', s the
-- columns, w the bucket length in nanoseconds), [2] its tags, [3] the
-- entries carrying it as a tag, [4] a blob's content, [5] the index of the
-- table's buckets (a set of bucket numbers). The rows themselves are
-- appended by the client to chunk keys of their own, one per bucket, each
-- on the slot of its bucket; they never pass through here.
-- Numbers stay text: Lua numbers are doubles.

local VERSION = '@VERSION@'

local OK, NOT_FOUND, INCOMPATIBLE, EXISTS = 0, 1, 2, 3
local SERIES = '6'

-- The server's clock as milliseconds, and the incarnation of a new table.
local function clock()
    local t = redis.call('TIME')
    return t[1] .. string.format('%03d', math.floor(tonumber(t[2]) / 1000)), t[1] .. '.' .. t[2]
end

-- Why the entry is no table, or OK and its fields.
local function table_of(keys)
    local found = redis.call('HMGET', keys[1], 't', 's', 'n')
    if not found[1] then return NOT_FOUND end
    if found[1] ~= SERIES or not found[2] then return INCOMPATIBLE end
    return OK, found[3]
end

-- ARGV: columns, bucket length, '1' for IF NOT EXISTS
redis.register_function('vyn_ts_create', function(keys, args)
    local found = redis.call('HMGET', keys[1], 't', 's')
    if found[1] then
        if args[3] ~= '1' then return EXISTS end
        if found[1] == SERIES and found[2] then return OK end
        return INCOMPATIBLE
    end
    local now, incarnation = clock()
    redis.call('DEL', keys[2], keys[3], keys[4], keys[5])
    redis.call('HSET', keys[1], 't', SERIES, 'c', now, 'm', now, 'n', incarnation, 'x', '0',
        's', args[1], 'w', args[2])
    return OK
end)

-- Removes the table; returns its incarnation and buckets, whose chunk keys
-- (in other slots) the client unlinks then. ARGV: '1' for IF EXISTS
redis.register_function('vyn_ts_drop', function(keys, args)
    local code, incarnation = table_of(keys)
    if code == NOT_FOUND and args[1] == '1' then return {OK} end
    if code ~= OK then return {code} end
    local buckets = redis.call('SMEMBERS', keys[5])
    redis.call('DEL', keys[1], keys[2], keys[3], keys[4], keys[5])
    return {OK, incarnation, buckets}
end)

-- Notes buckets about to get rows, when the table is still the incarnation
-- the client read. ARGV: incarnation, bucket, bucket...
redis.register_function('vyn_ts_buckets', function(keys, args)
    local code, incarnation = table_of(keys)
    if code ~= OK then return code end
    if incarnation ~= args[1] then return NOT_FOUND end
    for i = 2, #args, 500 do
        redis.call('SADD', keys[5], unpack(args, i, math.min(i + 499, #args)))
    end
    local now = clock()
    redis.call('HSET', keys[1], 'm', now)
    return OK
end)

redis.register_function{
    function_name = 'vyn_series_version',
    callback = function() return VERSION end,
    flags = {'no-writes'},
}
