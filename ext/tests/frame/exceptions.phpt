--TEST--
Client codes map onto the exception tree by exact code, then by origin; message is the client's text, code 0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$codes = [
    0xB1000008, 0xB1000009, 0xB1000022, 0xB1000023, 0xB200002E,
    0xB2000008, // severity differs from the alias-not-found code
    0xB100002E, // low bits of operation-disabled, severity of alias-not-found
    0xA2000005, 0xB1000019, 0xC2000018, 0xD200000B, 0xE2000001, 0xF0000001,
    0x90000001, 0x10000000, 0x00000001,
];
foreach ($codes as $code) {
    vyntest_inject('vyn_purge_all', $code);
    try {
        $cluster->purgeAll();
        printf("0x%08X: no exception\n", $code);
    } catch (VynException $e) {
        printf("0x%08X: %s%s%s code=%d\n", $code, get_class($e),
            $e instanceof VynOperationException ? ' (operation)' : '',
            $e->getMessage() === vyntest_error_text($code) ? ' client-text' : ' WRONG TEXT',
            $e->getCode());
    }
}
vyntest_inject('vyn_purge_all', 0xB1000008);
try {
    $cluster->purgeAll();
} catch (VynOperationException $e) {
    echo "caught as VynOperationException: ", $e->getMessage(), "\n";
}
?>
--EXPECTF--
0xB1000008: VynAliasNotFoundException (operation) client-text code=0
0xB1000009: VynAliasAlreadyExistsException (operation) client-text code=0
0xB1000022: VynIncompatibleTypeException (operation) client-text code=0
0xB1000023: VynContainerEmptyException (operation) client-text code=0
0xB200002E: VynOperationDisabledException (operation) client-text code=0
0xB2000008: VynOperationException (operation) client-text code=0
0xB100002E: VynOperationException (operation) client-text code=0
0xA2000005: VynProtocolException client-text code=0
0xB1000019: VynOperationException (operation) client-text code=0
0xC2000018: VynInputException client-text code=0
0xD200000B: VynConnectionException client-text code=0
0xE2000001: VynSystemException client-text code=0
0xF0000001: VynSystemException client-text code=0
0x90000001: VynException client-text code=0
0x10000000: VynException client-text code=0
0x00000001: VynException client-text code=0
caught as VynOperationException: %s
