export interface PgCluster {
  readonly port: number;
  readonly url: string;
  createDatabase(prefix?: string): Promise<string>;
  stop(): Promise<void>;
}
export function postgresBin(): string;
export function startCluster(options?: { durable?: boolean; maxConnections?: number }): Promise<PgCluster>;
