// The official JavaScript client against the local backend: it must get what
// the hosted service would answer.
import { createClient } from '@supabase/supabase-js';
import assert from 'node:assert/strict';
import { createParser } from 'eventsource-parser';

const url = process.env.SUPABASE_URL;
const anonKey = process.env.SUPABASE_ANON_KEY;
const adminSecret = process.env.QUORREL_DEV_ADMIN_SECRET;

async function admin(hook, body) {
  const res = await fetch(`${url}/__admin/${hook}`, {
    method: 'POST',
    headers: { 'x-admin-secret': adminSecret, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(res.status, 200, `admin ${hook}`);
  return res.json();
}

async function signedInClient(email) {
  const session = await admin('users', { email });
  const client = createClient(url, anonKey, clientOptions());
  const { error } = await client.auth.setSession({ access_token: session.access_token, refresh_token: session.refresh_token });
  assert.equal(error, null);
  return { client, session, uid: session.user.id };
}

// Realtime is not part of what the app uses; node 20 has no WebSocket of its own.
class NoWebSocket { constructor() { throw new Error('realtime is not used'); } }
const clientOptions = (extra = {}) => ({
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: NoWebSocket },
  ...extra,
});

const results = [];
async function check(name, fn) {
  try {
    await fn();
    results.push([name, true]);
    console.log(`ok   ${name}`);
  } catch (e) {
    results.push([name, false]);
    console.log(`FAIL ${name}\n     ${e.stack || e}`);
  }
}

const a = await signedInClient('peer-a@example.test');
const b = await signedInClient('peer-b@example.test');
let folderId;
let itemIds = [];

await check('insert with representation, then select and filters', async () => {
  const { data: folder, error } = await a.client.from('favorite_folders')
    .insert({ user_id: a.uid.toUpperCase(), name: 'Peer', hue: 120, sort_order: 0, is_default: false, color_key: 'custom' })
    .select().single();
  assert.equal(error, null);
  assert.equal(folder.name, 'Peer');
  assert.equal(folder.user_id, a.uid);
  folderId = folder.id;
  const rows = [1, 2, 3, 4].map((n) => ({ kind: 'note', title: `note ${n}`, body_text: n % 2 ? 'odd' : 'even' }));
  const { data: items, error: e2 } = await a.client.from('library_items').insert(rows).select('id,title');
  assert.equal(e2, null);
  assert.equal(items.length, 4);
  itemIds = items.map((i) => i.id);

  const eq = await a.client.from('library_items').select('title').eq('body_text', 'odd').order('title', { ascending: false });
  assert.deepEqual(eq.data.map((r) => r.title), ['note 3', 'note 1']);
  const inList = await a.client.from('library_items').select('title').in('title', ['note 2', 'note, 4']).order('title');
  assert.deepEqual(inList.data.map((r) => r.title), ['note 2']);
  const or = await a.client.from('library_items').select('title').or('title.eq.note 1,title.eq.note 4').order('title');
  assert.deepEqual(or.data.map((r) => r.title), ['note 1', 'note 4']);
  const range = await a.client.from('library_items').select('title').order('title').range(1, 2);
  assert.deepEqual(range.data.map((r) => r.title), ['note 2', 'note 3']);
  const nul = await a.client.from('library_items').select('id').is('deleted_at', null);
  assert.equal(nul.data.length, 4);
  const ilike = await a.client.from('library_items').select('title').ilike('title', 'NOTE 3');
  assert.deepEqual(ilike.data, [{ title: 'note 3' }]);
  const counted = await a.client.from('library_items').select('*', { count: 'exact', head: true });
  assert.equal(counted.count, 4);
  const maybe = await a.client.from('library_items').select('id').eq('title', 'none').maybeSingle();
  assert.equal(maybe.error, null);
  assert.equal(maybe.data, null);
  const single = await a.client.from('library_items').select('id').eq('title', 'none').single();
  assert.equal(single.error.code, 'PGRST116');
});

await check('update, upsert and delete', async () => {
  const upd = await a.client.from('library_items').update({ title: 'renamed' }).eq('id', itemIds[0].toUpperCase()).select('title,updated_at');
  assert.equal(upd.error, null);
  assert.equal(upd.data[0].title, 'renamed');
  assert.match(upd.data[0].updated_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$/);
  const threads = await a.client.from('agent_threads').insert({ title: 't' }).select().single();
  const msg = await a.client.from('agent_messages').insert({ thread_id: threads.data.id, role: 'assistant', content: 'hi' }).select().single();
  for (const rating of [1, -1]) {
    const up = await a.client.from('agent_message_feedback')
      .upsert({ thread_id: threads.data.id, message_id: msg.data.id, rating }, { onConflict: 'user_id,message_id' });
    assert.equal(up.error, null);
  }
  const embedded = await a.client.from('agent_messages').select('id,content,agent_message_feedback(rating)').eq('thread_id', threads.data.id);
  assert.deepEqual(embedded.data[0].agent_message_feedback, [{ rating: -1 }]);
  const ignored = await a.client.from('profiles')
    .upsert({ id: a.uid, display_name: 'A' }, { ignoreDuplicates: true }).select();
  assert.equal(ignored.error, null);
  const del = await a.client.from('library_items').delete().eq('id', itemIds[3]);
  assert.equal(del.error, null);
  assert.equal(del.status, 204);
});

await check('errors come in the hosted shape', async () => {
  const bad = await a.client.from('library_items').select('nope');
  assert.equal(bad.error.code, '42703');
  const dup = await a.client.from('library_items').insert({ id: itemIds[0], kind: 'note' });
  assert.equal(dup.error.code, '23505');
  assert.equal(dup.status, 409);
  const missing = await a.client.from('no_such_table').select('*');
  assert.equal(missing.status, 404);
  const notNull = await a.client.from('deferred_items').insert({ title: 'x' });
  assert.equal(notNull.error.code, '23502');
});

await check('procedures', async () => {
  const saved = await a.client.rpc('save_library_item_to_folders', {
    p_kind: 'link', p_source_url: 'https://peer.example/otters', p_title: 'Otters', p_metadata: {}, p_folder_ids: [folderId.toUpperCase()],
  });
  assert.equal(saved.error, null);
  assert.equal(saved.data[0].source_domain, 'peer.example');
  const found = await a.client.rpc('search_library_items_with_confidence', { p_query: 'otters', p_limit: 8, p_offset: 0 });
  assert.equal(found.data[0].title, 'Otters');
  assert.equal(typeof found.data[0].confidence, 'number');
  const canvas = await a.client.from('board_canvases').insert({ title: 'c' }).select().single();
  const rev = await a.client.rpc('save_canvas_snapshot', {
    p_canvas_id: canvas.data.id, p_snapshot: 'AQ==', p_content_text: '', p_expected_revision: 0,
  });
  assert.equal(rev.data, 1);
  const stale = await a.client.rpc('save_canvas_snapshot', {
    p_canvas_id: canvas.data.id, p_snapshot: 'AQ==', p_content_text: '', p_expected_revision: 0,
  });
  assert.equal(stale.status, 409);
  const ai = await a.client.rpc('update_library_ai_settings', { p_enabled: false });
  assert.equal(ai.data.ai_processing_enabled, false);
  const usage = await a.client.rpc('get_my_storage_usage');
  assert.ok(Array.isArray(usage.data));
  const refused = await b.client.rpc('update_read_later_settings', {
    p_user_id: a.uid, p_expiration_days: 7, p_reminder_enabled: true, p_reminder_days: 2,
  });
  assert.equal(refused.status, 403);
  const unknown = await a.client.rpc('nope_function', {});
  assert.equal(unknown.error.code, 'PGRST202');
});

await check('another user sees nothing of it', async () => {
  // Only b's own default folder: nothing of a's.
  const folders = await b.client.from('favorite_folders').select('*');
  assert.equal(folders.data.length, 1);
  assert.equal(folders.data[0].user_id, b.uid);
  assert.equal(folders.data[0].is_default, true);
  const byId = await b.client.from('library_items').select('*').in('id', itemIds);
  assert.deepEqual(byId.data, []);
  const patch = await b.client.from('library_items').update({ title: 'taken' }).eq('id', itemIds[0]).select();
  assert.deepEqual(patch.data, []);
  const still = await a.client.from('library_items').select('title').eq('id', itemIds[0]).single();
  assert.equal(still.data.title, 'renamed');
});

await check('storage upload, sign, download, public read and removal', async () => {
  const path = `${a.uid}/${itemIds[0]}/original.txt`;
  const up = await a.client.storage.from('library-assets').upload(path, Buffer.from('hello storage'), { contentType: 'text/plain', upsert: false });
  assert.equal(up.error, null, JSON.stringify(up.error));
  const again = await a.client.storage.from('library-assets').upload(path, Buffer.from('x'), { contentType: 'text/plain' });
  assert.ok(again.error);
  const signed = await a.client.storage.from('library-assets').createSignedUrl(path, 3600);
  assert.equal(signed.error, null);
  const fetched = await fetch(signed.data.signedUrl);
  assert.equal(fetched.status, 200);
  assert.equal(await fetched.text(), 'hello storage');
  const tampered = await fetch(signed.data.signedUrl.slice(0, -3));
  assert.equal(tampered.status, 400);
  const down = await a.client.storage.from('library-assets').download(path);
  assert.equal(down.error, null);
  assert.equal(await down.data.text(), 'hello storage');
  const foreign = await b.client.storage.from('library-assets').download(path);
  assert.ok(foreign.error);
  const bUp = await b.client.storage.from('library-assets').upload(`${a.uid}/x.txt`, Buffer.from('x'), { contentType: 'text/plain' });
  assert.ok(bUp.error);
  const avatar = `${b.uid}/avatar`;
  const av = await b.client.storage.from('profile-avatars').upload(avatar, Buffer.from('jpeg'), { contentType: 'image/jpeg', upsert: true });
  assert.equal(av.error, null);
  const publicUrl = b.client.storage.from('profile-avatars').getPublicUrl(avatar).data.publicUrl;
  assert.equal(await (await fetch(publicUrl)).text(), 'jpeg');
  const removed = await a.client.storage.from('library-assets').remove([path]);
  assert.equal(removed.error, null);
  assert.equal(removed.data.length, 1);
});

await check('token refresh and the user', async () => {
  const before = (await a.client.auth.getSession()).data.session;
  const { data, error } = await a.client.auth.refreshSession();
  assert.equal(error, null);
  assert.notEqual(data.session.refresh_token, before.refresh_token);
  assert.equal(data.user.id, a.uid);
  const user = await a.client.auth.getUser();
  assert.equal(user.data.user.email, 'peer-a@example.test');
  const updated = await a.client.auth.updateUser({ data: { display_name: 'Peer A' } });
  assert.equal(updated.data.user.user_metadata.display_name, 'Peer A');
  const reuse = await fetch(`${url}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST', headers: { apikey: anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ refresh_token: 'not-a-token' }),
  });
  assert.equal(reuse.status, 400);
  assert.equal((await reuse.json()).error_code, 'refresh_token_not_found');
});

await check('an expired token is refused as the hosted service refuses it', async () => {
  const expired = await admin('users', { email: 'peer-expired@example.test', expires_in: -10 });
  const client = createClient(url, anonKey, clientOptions({
    global: { headers: { Authorization: `Bearer ${expired.access_token}` } },
  }));
  const res = await client.from('library_items').select('id');
  assert.equal(res.status, 401);
  assert.equal(res.error.code, 'PGRST301');
  assert.equal(res.error.message, 'JWT expired');
});

// Each stream read by an independent parser: it must see only complete events.
async function readStream(fn, token, body) {
  const res = await fetch(`${url}/functions/v1/${fn}`, {
    method: 'POST',
    headers: { apikey: anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json', accept: 'text/event-stream' },
    body: JSON.stringify(body),
  });
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type'), /text\/event-stream/);
  const events = [];
  const parser = createParser({ onEvent: (e) => events.push({ name: e.event, data: JSON.parse(e.data) }) });
  const decoder = new TextDecoder();
  for await (const chunk of res.body) parser.feed(decoder.decode(chunk, { stream: true }));
  for (const e of events) assert.equal(typeof e.data, 'object', `${e.name} carries an object`);
  return events;
}

await check('agent-chat stream through eventsource-parser', async () => {
  const events = await readStream('agent-chat', a.session.access_token, {
    query: 'otters', idempotency_key: crypto.randomUUID().toUpperCase(), chat_model: 'auto', canvas_actions: true,
    include_personal: true, include_web: true, locale: 'en', reference_item_ids: [], reference_folder_ids: [], reference_deferred_ids: [],
  });
  assert.equal(events[0].name, 'run.started');
  assert.equal(events.at(-1).name, 'run.completed');
  assert.ok(events.every((e) => e.name !== undefined));
  const text = events.filter((e) => e.name === 'message.delta').map((e) => e.data.delta).join('');
  assert.match(text, /Otters/);
  assert.ok(events.some((e) => e.name === 'citation' && e.data.citation.title === 'Otters'));
});

await check('doc-assist stream through eventsource-parser', async () => {
  const doc = await a.client.from('library_items').insert({ kind: 'doc', title: 'Doc', body_text: 'Hello.' }).select().single();
  const events = await readStream('doc-assist', a.session.access_token, {
    doc_id: doc.data.id.toUpperCase(), instruction: 'make it a list', selection_markdown: 'first. second.', anchor_markdown: '',
    structure: '', mode: '', reference_item_ids: [], locale: 'en', idempotency_key: crypto.randomUUID().toUpperCase(),
  });
  const done = events.at(-1);
  assert.equal(done.name, 'done');
  assert.equal(events.filter((e) => e.name === 'delta').map((e) => e.data.delta).join(''), done.data.content);
  assert.equal(done.data.content, '- First.\n- Second.');
});

await check('counts and ranges as the hosted service gives them', async () => {
  const all = await a.client.from('library_items').select('title', { count: 'exact' });
  assert.equal(all.status, 200);
  assert.ok(all.count >= 2);
  const part = await a.client.from('library_items').select('title', { count: 'exact' }).order('title').range(1, 1);
  assert.equal(part.status, 206);
  assert.equal(part.count, all.count);
  assert.equal(part.data.length, 1);
  const past = await a.client.from('library_items').select('title', { count: 'exact' }).range(all.count + 5, all.count + 6);
  assert.equal(past.status, 416);
  assert.equal(past.error.code, 'PGRST103');
  const inserted = await a.client.from('agent_threads').insert([{ title: 'counted 1' }, { title: 'counted 2' }], { count: 'exact' });
  assert.equal(inserted.error, null);
  assert.equal(inserted.count, 2);
  const updated = await a.client.from('agent_threads').update({ title: 'counted' }, { count: 'exact' }).in('title', ['counted 1', 'counted 2']);
  assert.equal(updated.count, 2);
  const deleted = await a.client.from('agent_threads').delete({ count: 'exact' }).eq('title', 'counted');
  assert.equal(deleted.error, null);
  assert.equal(deleted.count, 2);
  const found = await a.client.rpc('search_library_items_with_confidence', { p_query: 'otters', p_limit: 8, p_offset: 0 }, { count: 'exact' });
  assert.equal(found.error, null);
  assert.equal(found.count, found.data.length);
});

await check('a wrong password is refused as invalid credentials', async () => {
  const client = createClient(url, anonKey, clientOptions());
  const { data, error } = await client.auth.signInWithPassword({ email: 'peer-a@example.test', password: 'not the password' });
  assert.equal(data.session, null);
  assert.equal(error.status, 400);
  assert.equal(error.code, 'invalid_credentials');
});

await check('form uploads and download links', async () => {
  const path = `${a.uid}/form/blob.txt`;
  const up = await a.client.storage.from('library-assets').upload(path, new Blob(['blob bytes'], { type: 'text/plain' }));
  assert.equal(up.error, null, JSON.stringify(up.error));
  const down = await a.client.storage.from('library-assets').download(path);
  assert.equal(await down.data.text(), 'blob bytes');
  assert.equal(down.data.type, 'text/plain');
  const named = await a.client.storage.from('library-assets').createSignedUrl(path, 60, { download: 'saved copy.txt' });
  const saved = await fetch(named.data.signedUrl);
  assert.equal(saved.status, 200);
  assert.match(saved.headers.get('content-disposition'), /^attachment; filename="saved copy\.txt"/);
  const own = await a.client.storage.from('library-assets').createSignedUrl(path, 60, { download: true });
  assert.match((await fetch(own.data.signedUrl)).headers.get('content-disposition'), /^attachment; filename="blob\.txt"/);
  const shown = await a.client.storage.from('library-assets').createSignedUrl(path, 60);
  assert.equal((await fetch(shown.data.signedUrl)).headers.get('content-disposition'), null);
  assert.equal((await a.client.storage.from('library-assets').remove([path])).error, null);
});

await check('what the app never uses answers as an unknown route', async () => {
  const signUp = await createClient(url, anonKey, clientOptions()).auth.signUp({ email: 'new@example.test', password: 'secret-123' });
  assert.equal(signUp.error.status, 404);
  const otp = await createClient(url, anonKey, clientOptions()).auth.signInWithOtp({ email: 'new@example.test' });
  assert.equal(otp.error.status, 404);
  const list = await a.client.storage.from('library-assets').list(a.uid);
  assert.match(list.error.message, /no Route matched/);
  const move = await a.client.storage.from('library-assets').move(`${a.uid}/a.txt`, `${a.uid}/b.txt`);
  assert.match(move.error.message, /no Route matched/);
  const upload = await a.client.storage.from('library-assets').createSignedUploadUrl(`${a.uid}/c.txt`);
  assert.match(upload.error.message, /no Route matched/);
  const csv = await a.client.from('library_items').select('title').csv();
  assert.equal(csv.status, 404);
  const renamed = await a.client.from('library_items').select('name:title');
  assert.equal(renamed.status, 404);
  const cast = await a.client.from('library_items').select('title::text');
  assert.equal(cast.status, 404);
});

const failed = results.filter(([, ok]) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
