// Text files imported whole by the bundler ("path?raw").
declare module '*?raw' {
  const text: string;
  export default text;
}
