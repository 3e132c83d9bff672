#!lua name=vynbase
-- Every entry write runs here, so that each is atomic on the node that
-- holds the entry. KEYS are always the entry's own four keys (one slot):
-- [1] the entry hash (t type, v an integer's value, c created ms,
-- m modified ms but for a blob, n incarnation, x expiry ms or '0'), [2] its
-- tags (tag -> the tag's incarnation), [3] when it is a tag, the entries
-- that may carry it, [4] a blob's content after its modification time (8
-- bytes) while the blob has no expiry, [5] the same while it has one: a
-- string of its own, so that a read is one GET and a write of new content
-- one SET, which a replica and the AOF take without MULTI. Which of the two
-- holds it says whether the blob expires: the client updates a blob without
-- expiry by a plain SET XX of [4], which no other entry has.
-- Numbers from the client stay text: Lua numbers are doubles.

local VERSION = '@VERSION@'

local OK, NOT_FOUND, INCOMPATIBLE, EXISTS, UNMATCHED = 0, 1, 2, 3, 4
local PAST, CREATED, OVERFLOW, UNDERFLOW, TAG_SET, TAG_NOT_SET = 5, 6, 7, 8, 9, 10
local BEYOND_CLOCK, NOT_HERE = 11, 12
local BLOB, TAG = '0', '3'

-- The server's clock as milliseconds, a number (exact below 2^53) and
-- text, and the incarnation of an entry made now.
local function clock()
    local t = redis.call('TIME')
    local ms = t[1] .. string.format('%03d', t[2] / 1000)
    return tonumber(ms), ms, t[1] .. '.' .. t[2]
end

-- A blob's content as its key holds it: the modification time (ms,
-- 8 bytes little-endian) first.
local function stamped(now, content)
    return struct.pack('<I4I4', now % 4294967296, math.floor(now / 4294967296)) .. content
end

-- Decimal texts of non-negative integers: compared and added exactly.
local function less(a, b)
    if #a ~= #b then
        return #a < #b
    end
    return a < b
end

local function add(a, b)
    local out, carry = {}, 0
    local i, j = #a, #b
    while i > 0 or j > 0 or carry > 0 do
        local d = carry
        if i > 0 then d = d + string.byte(a, i) - 48 end
        if j > 0 then d = d + string.byte(b, j) - 48 end
        out[#out + 1] = string.char(48 + d % 10)
        carry = math.floor(d / 10)
        i, j = i - 1, j - 1
    end
    return string.reverse(table.concat(out))
end

local INT64_MAX = '9223372036854775807'

local function in_past(expiry, now_text)
    return expiry ~= '0' and (string.sub(expiry, 1, 1) == '-' or less(expiry, now_text))
end

-- The key of a blob's content while it has that expiry.
local function content_key(keys, expiry)
    if expiry == '0' then
        return keys[4]
    end
    return keys[5]
end

-- The entry's keys all go when it does. `current` is the expiry it has.
local function set_expiry(keys, expiry, current)
    if expiry == current then
        return
    end
    redis.call('HSET', keys[1], 'x', expiry)
    local from, to = content_key(keys, current), content_key(keys, expiry)
    if from ~= to and redis.call('EXISTS', from) == 1 then
        redis.call('RENAME', from, to)
    end
    for i = 1, 5 do
        if expiry == '0' then
            redis.call('PERSIST', keys[i])
        else
            redis.call('PEXPIREAT', keys[i], expiry)
        end
    end
end

-- A blob's content is its own key, kept with the expiry it has; an
-- integer's is field v. Either way one write, the modification time too.
local function store_value(keys, kind, value, expiry, now, now_text)
    if kind == BLOB then
        redis.call('SET', content_key(keys, expiry), stamped(now, value), 'KEEPTTL')
    else
        redis.call('HSET', keys[1], 'v', value, 'm', now_text)
    end
end

local function load_value(keys, kind, expiry)
    if kind == BLOB then
        local stored = redis.call('GET', content_key(keys, expiry))
        return stored and string.sub(stored, 9)
    end
    return redis.call('HGET', keys[1], 'v')
end

-- Every key of the entry, and content test control set aside.
local function remove(keys)
    redis.call('DEL', keys[1], keys[2], keys[3], keys[4], keys[5],
        'vyn:k:' .. string.sub(keys[4], 7))
end

-- A new entry; what an earlier one of that alias left goes first. Its tag
-- keys are made later, and take its expiry then.
local function create(keys, kind, value, expiry, now, now_text, incarnation)
    remove(keys)
    redis.call('HSET', keys[1], 't', kind, 'c', now_text, 'n', incarnation, 'x', expiry)
    if kind == TAG then
        redis.call('HSET', keys[1], 'm', now_text)
    else
        store_value(keys, kind, value, expiry, now, now_text)
    end
    if expiry ~= '0' then
        redis.call('PEXPIREAT', keys[1], expiry)
        redis.call('PEXPIREAT', keys[5], expiry)
    end
end

-- The entry's type, value and expiry, or the code saying why there is none.
local function typed(keys, kind)
    local found = redis.call('HMGET', keys[1], 't', 'x')
    if not found[1] then
        return NOT_FOUND
    end
    if found[1] ~= kind then
        return INCOMPATIBLE
    end
    return OK, load_value(keys, kind, found[2]), found[2]
end

-- The content moves first when the expiry does, so that the new one
-- lands where it now belongs.
local function write_value(keys, kind, value, expiry, current, now, now_text)
    set_expiry(keys, expiry, current)
    store_value(keys, kind, value, expiry, now, now_text)
end


-- The writes a batch carries too: `found` is the entry's type and expiry
-- (HMGET t x), what each needs to know first; `now` the clock (ms, as a
-- number and as text) and the incarnation of an entry made now.
local function put(keys, found, kind, value, expiry, now, now_text, incarnation)
    if in_past(expiry, now_text) then return PAST end
    if found[1] then return EXISTS end
    create(keys, kind, value, expiry, now, now_text, incarnation)
    return OK
end

local function update(keys, found, kind, value, expiry, now, now_text, incarnation)
    if in_past(expiry, now_text) then return PAST end
    if not found[1] then
        create(keys, kind, value, expiry, now, now_text, incarnation)
        return CREATED
    end
    if found[1] ~= kind then return INCOMPATIBLE end
    write_value(keys, kind, value, expiry, found[2], now, now_text)
    return OK
end

local function get_and_update(keys, found, kind, value, expiry, now, now_text)
    if in_past(expiry, now_text) then return {PAST} end
    if not found[1] then return {NOT_FOUND} end
    if found[1] ~= kind then return {INCOMPATIBLE} end
    local old = load_value(keys, kind, found[2])
    write_value(keys, kind, value, expiry, found[2], now, now_text)
    return {OK, old}
end

local function compare_and_swap(keys, found, kind, value, comparand, expiry, now, now_text)
    if in_past(expiry, now_text) then return {PAST} end
    if not found[1] then return {NOT_FOUND} end
    if found[1] ~= kind then return {INCOMPATIBLE} end
    local old = load_value(keys, kind, found[2])
    if old ~= comparand then return {UNMATCHED, old} end
    write_value(keys, kind, value, expiry, found[2], now, now_text)
    return {OK}
end

local function type_and_expiry(keys)
    return redis.call('HMGET', keys[1], 't', 'x')
end

-- ARGV: type, value, expiry
redis.register_function('vyn_put', function(keys, args)
    local now, now_text, incarnation = clock()
    return put(keys, type_and_expiry(keys), args[1], args[2], args[3], now, now_text,
        incarnation)
end)

-- ARGV: type, value, expiry
redis.register_function('vyn_update', function(keys, args)
    local now, now_text, incarnation = clock()
    return update(keys, type_and_expiry(keys), args[1], args[2], args[3], now, now_text,
        incarnation)
end)

-- ARGV: type
redis.register_function('vyn_get_and_remove', function(keys, args)
    local code, value = typed(keys, args[1])
    if code ~= OK then return {code} end
    remove(keys)
    return {OK, value}
end)

-- ARGV: type, value, expiry
redis.register_function('vyn_get_and_update', function(keys, args)
    local now, now_text = clock()
    return get_and_update(keys, type_and_expiry(keys), args[1], args[2], args[3], now, now_text)
end)

-- ARGV: type, value, comparand, expiry
redis.register_function('vyn_compare_and_swap', function(keys, args)
    local now, now_text = clock()
    return compare_and_swap(keys, type_and_expiry(keys), args[1], args[2], args[3], args[4], now,
        now_text)
end)

-- The blob writes of a batch, many in one call: each as atomic as its own
-- call would be, and one clock for all. The keys are of many slots, so
-- none is declared; a record whose slot this node does not serve now
-- comes back NOT_HERE with nothing of it done, for the client to send
-- where the slot went. ARGV, per record: 'p' (put), 'u' (update), 'g'
-- (get-and-update) with the escaped alias, value and expiry, or 'c'
-- (compare-and-swap) with the escaped alias, value, comparand and expiry.
-- Returns one code (or {code, value}) per record.
redis.register_function{
    function_name = 'vyn_batch',
    callback = function(_, args)
        local now, now_text, incarnation = clock()
        local out = {}
        local i = 1
        while i <= #args do
            local op, tag = args[i], '{' .. args[i + 1] .. '}'
            local entry = 'vyn:e:' .. tag
            local found = redis.pcall('HMGET', entry, 't', 'x')
            local value, expiry = args[i + 2], args[i + 3]
            if op == 'c' then
                expiry = args[i + 4]
            end
            local ok, result = true, NOT_HERE
            local keys = {entry, 'vyn:g:' .. tag, 'vyn:r:' .. tag, 'vyn:v:' .. tag, 'vyn:w:' .. tag}
            if not found.err and op == 'u' and found[1] == BLOB and found[2] == expiry then
                -- Nearly every update: new content, the expiry as it was.
                ok, result = pcall(redis.call, 'SET', content_key(keys, expiry),
                    stamped(now, value), 'KEEPTTL')
                if ok then result = OK end
            elseif not found.err then
                -- A record that fails part way is refused alone, as its
                -- own call would be, and the others go on.
                if op == 'u' then
                    ok, result = pcall(update, keys, found, BLOB, value, expiry, now, now_text,
                        incarnation)
                elseif op == 'p' then
                    ok, result = pcall(put, keys, found, BLOB, value, expiry, now, now_text,
                        incarnation)
                elseif op == 'g' then
                    ok, result = pcall(get_and_update, keys, found, BLOB, value, expiry, now,
                        now_text)
                else
                    ok, result = pcall(compare_and_swap, keys, found, BLOB, value, args[i + 3],
                        expiry, now, now_text)
                end
            end
            if not ok and type(result) ~= 'table' then
                result = {err = tostring(result)}
            end
            out[#out + 1] = result
            i = i + (op == 'c' and 5 or 4)
        end
        return out
    end,
    flags = {'allow-cross-slot-keys'},
}

-- ARGV: type, comparand
redis.register_function('vyn_remove_if', function(keys, args)
    local code, value = typed(keys, args[1])
    if code ~= OK then return code end
    if value ~= args[2] then return UNMATCHED end
    remove(keys)
    return OK
end)

-- ARGV: type, addend. The server's own 64-bit arithmetic refuses overflow.
redis.register_function('vyn_add', function(keys, args)
    local _, now_text = clock()
    local code = typed(keys, args[1])
    if code ~= OK then return {code} end
    local added = redis.pcall('HINCRBY', keys[1], 'v', args[2])
    if type(added) == 'table' and added.err then
        return {string.sub(args[2], 1, 1) == '-' and UNDERFLOW or OVERFLOW}
    end
    redis.call('HSET', keys[1], 'm', now_text)
    return {OK, redis.call('HGET', keys[1], 'v')}
end)

redis.register_function('vyn_remove', function(keys)
    if redis.call('EXISTS', keys[1]) == 0 then return NOT_FOUND end
    remove(keys)
    return OK
end)

-- ARGV: expiry, '1' when it counts from now
redis.register_function('vyn_expire', function(keys, args)
    local _, now_text = clock()
    local when = args[1]
    if args[2] == '1' then
        if string.sub(when, 1, 1) == '-' then return PAST end
        when = add(now_text, when)
        if less(INT64_MAX, when) then return BEYOND_CLOCK end
    elseif in_past(when, now_text) then
        return PAST
    end
    local current = redis.call('HGET', keys[1], 'x')
    if not current then return NOT_FOUND end
    set_expiry(keys, when, current)
    return OK
end)

-- Attaching, first step, on the tag: makes the tag entry if need be and
-- notes the alias among those that may carry it. Returns the tag's
-- incarnation. ARGV: alias
redis.register_function('vyn_tag_index', function(keys, args)
    local now, now_text, incarnation = clock()
    local found = redis.call('HMGET', keys[1], 't', 'n', 'x')
    if not found[1] then
        create(keys, TAG, '', '0', now, now_text, incarnation)
        found = {TAG, incarnation, '0'}
    elseif found[1] ~= TAG then
        return {INCOMPATIBLE}
    end
    redis.call('HSET', keys[3], args[1], '1')
    if found[3] ~= '0' then
        redis.call('PEXPIREAT', keys[3], found[3])
    end
    return {OK, found[2]}
end)

-- Attaching, second step, on the entry: the links themselves, all or none.
-- ARGV: tag, incarnation, tag, incarnation...
redis.register_function('vyn_tag_link', function(keys, args)
    local expiry = redis.call('HGET', keys[1], 'x')
    if not expiry then return NOT_FOUND end
    for i = 1, #args, 2 do
        if redis.call('HGET', keys[2], args[i]) == args[i + 1] then return TAG_SET end
    end
    for i = 1, #args, 2 do
        redis.call('HSET', keys[2], args[i], args[i + 1])
    end
    if expiry ~= '0' then
        redis.call('PEXPIREAT', keys[2], expiry)
    end
    return OK
end)

-- ARGV: tag, the tag's incarnation
redis.register_function('vyn_tag_unlink', function(keys, args)
    if redis.call('EXISTS', keys[1]) == 0 then return NOT_FOUND end
    if redis.call('HGET', keys[2], args[1]) ~= args[2] then return TAG_NOT_SET end
    redis.call('HDEL', keys[2], args[1])
    return OK
end)

-- Test control: the entry's type code, whatever it holds.
-- ARGV: type
redis.register_function('vyn_force_type', function(keys, args)
    local now, now_text, incarnation = clock()
    if redis.call('EXISTS', keys[1]) == 0 then
        create(keys, BLOB, '', '0', now, now_text, incarnation)
    end
    redis.call('HSET', keys[1], 't', args[1])
    -- Reads take a content key for a blob: an entry made another type
    -- keeps its content aside (vyn:k:), and gets it back as a blob.
    local kept = 'vyn:k:' .. string.sub(keys[4], 7)
    local content = content_key(keys, redis.call('HGET', keys[1], 'x'))
    if args[1] == BLOB then
        if redis.call('EXISTS', kept) == 1 then
            redis.call('RENAME', kept, content)
        else
            redis.call('SET', content, stamped(now, ''), 'NX')
        end
    elseif redis.call('EXISTS', content) == 1 then
        redis.call('RENAME', content, kept)
    end
    return OK
end)

redis.register_function{
    function_name = 'vyn_version',
    callback = function() return VERSION end,
    flags = {'no-writes'},
}

-- Whether the caller may remove each key named in ARGV: 1 when it may
-- remove them all, 0 otherwise. Touches no key: a purge asks this of every
-- primary before it removes anything.
redis.register_function{
    function_name = 'vyn_may_remove',
    callback = function(_, args)
        for _, key in ipairs(args) do
            if not redis.acl_check_cmd('UNLINK', key) then return 0 end
        end
        return 1
    end,
    flags = {'no-writes'},
}
