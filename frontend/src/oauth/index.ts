// OAuth sign-in through the browser, for both sides of the page: the source
// sign-in screen (Yahoo) and the migration target panel (Google, Office 365,
// Zoho, Yahoo). A side only wires it:
//
//   const signIn = useBrowserSignIn({
//     side: 'target',                        // or 'source'
//     selectedProvider,                      // the side's selected provider id
//     row: (id) => catalogueRowOf(id),       // server, port, ssl of the IMAP sign-in
//     form: (id) => formOf(id),              // { email, zohoRegion } read when the answer arrives
//     setError: setMessage,                  // the side's message line (null clears it)
//     onSignedIn: (result) => record(result) // see below
//   });
//   <button onClick={signIn.start} disabled={side === 'target' && signIn.busy}>
//     Sign in with {PROVIDER_FLOWS[id].label}
//   </button>
//
// `start` checks that the build has the provider's client id (else the
// message "Browser sign-in for {label} is not set up in this build."), makes
// a fresh state (128 random bits) and PKCE verifier, and opens the
// authorization page. An answer URL ("vantorel-orrivel://auth?...") is taken
// only while the side waits for the selected provider and when its `state`
// matches; its code is exchanged (`exchange_oauth_token` with the PKCE
// verifier), the address is found (id token, user information, Graph or
// the Zoho form's e-mail), and `login_imap` signs in with the access token.
// Failures reach `setError` as "Token exchange failed: {text}".
//
// `onSignedIn(result)` gets `result.fields` (the form-state patch: email,
// password = access token, isAuthenticated, authMode "modern", tenantId,
// clientId, clientSecret, imapServer, imapPort, imapSsl),
// `result.connection` (the connection record, with `refreshToken` when the
// provider sent one) and `result.folders` (the answer of `login_imap`). The
// source side keeps `{ folders, credentials: connection }` as `loginData`;
// the target side keeps `connection` as `resultData`, and the hook writes
// the target's two log lines itself.
//
// `busy` is true while an exchange runs. Nothing of the flow is stored.

export { useBrowserSignIn, type BrowserSignIn, type BrowserSignInOptions, type SignInSide } from './useBrowserSignIn';
export type { BrowserSignInFields, BrowserSignInResult, SignInFormValues } from './complete';
export {
  BROWSER_SIGN_IN_PROVIDERS,
  hasBrowserSignIn,
  PROVIDER_FLOWS,
  type BrowserSignInProvider,
} from './providers';
export { oauthConfiguration, type OAuthClientSettings, type ProviderAddresses } from './settings';
