/** Origin of the default sync server (and of the update server). */
declare const __ZQ_SYNC_ORIGIN__: string;
/** An older origin of the same sync server, mapped onto the default one. */
declare const __ZQ_LEGACY_SYNC_ORIGIN__: string;
