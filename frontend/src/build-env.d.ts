declare const __CVN_API_BASE__: string;
declare const __CVN_DEFAULT_API_BASE__: string;
declare const __CVN_RELEASE_CHANNEL__: string;
declare const __CVN_RUNTIME_SWITCH__: boolean;
