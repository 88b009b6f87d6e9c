import type { TestProject } from 'vitest/node';
import { startCluster } from './pg-cluster.mjs';

// One PostgreSQL cluster for every server test that runs on PostgreSQL; each
// test server gets a database of its own in it.

declare module 'vitest' {
  export interface ProvidedContext {
    pgUrl: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const cluster = await startCluster();
  project.provide('pgUrl', cluster.url);
  return () => cluster.stop();
}
