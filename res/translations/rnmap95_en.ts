<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Reports</name>
    <message>
        <source>存在しません</source>
        <translation>no such file or directory</translation>
    </message>
    <message>
        <source>同じ名前が既にあります</source>
        <translation>the name is already taken</translation>
    </message>
    <message>
        <source>アクセスが拒否されました</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>操作が許可されていません</source>
        <translation>operation not permitted</translation>
    </message>
    <message>
        <source>ディレクトリではありません</source>
        <translation>not a directory</translation>
    </message>
    <message>
        <source>ディレクトリです</source>
        <translation>is a directory</translation>
    </message>
    <message>
        <source>途中にシンボリックリンクがあります (リンクはたどりません)</source>
        <translation>a symbolic link on the way (links are not followed)</translation>
    </message>
    <message>
        <source>情報ファイルのディレクトリの外に出てしまいます</source>
        <translation>it would leave the directory of the record</translation>
    </message>
    <message>
        <source>ディスクの空きがありません</source>
        <translation>no space left on the device</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>使用中です</source>
        <translation>in use</translation>
    </message>
    <message>
        <source>他の実行が使用中です</source>
        <translation>held by another run</translation>
    </message>
    <message>
        <source>名前が長すぎます</source>
        <translation>name too long</translation>
    </message>
    <message>
        <source>入出力エラー</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>無効な引数です</source>
        <translation>invalid argument</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>エラー番号 %1</source>
        <translation>error number %1</translation>
    </message>
    <message>
        <source>%1: 情報ファイルの候補が 2 つあります (&apos;%2&apos; と &apos;%3&apos;)。ここは復元しません</source>
        <translation>%1: two files could be the record, &apos;%2&apos; and &apos;%3&apos;; nothing restored here</translation>
    </message>
    <message>
        <source>%1: %2 行目にタブがありません。飛ばします</source>
        <translation>%1: line %2 has no tab; passed over</translation>
    </message>
    <message>
        <source>%1: 最後の改行の後に文字があります (CR も LF もなし)。飛ばします</source>
        <translation>%1: text after the last line end (no CR or LF); passed over</translation>
    </message>
    <message>
        <source>%1: 空の行 %2 行を飛ばしました</source>
        <translation>%1: empty lines passed over: %2</translation>
    </message>
    <message>
        <source>%1 で置換が実行中です。何も復元していません。置換が終わってから復元してください</source>
        <translation>A replacement is running on %1; nothing was restored. Restore once it has ended.</translation>
    </message>
    <message>
        <source>%1: %2 で置換が実行中です。ここは復元せず、情報ファイルは残します</source>
        <translation>%1: a replacement is running on %2; not restored here, the record is kept</translation>
    </message>
    <message>
        <source>%1: 通常のファイルではありません (FIFO、デバイス、ソケット)。読みません</source>
        <translation>%1: not a regular file (a FIFO, a device or a socket); refused</translation>
    </message>
    <message>
        <source>%1: シンボリックリンクです (リンクはたどりません)。読みません</source>
        <translation>%1: a symbolic link (links are not followed); refused</translation>
    </message>
    <message>
        <source>%1: ディレクトリです。読みません</source>
        <translation>%1: a directory, not a record; refused</translation>
    </message>
    <message>
        <source>%1: 情報ファイルとして大きすぎます (1 GiB 超)。読みません</source>
        <translation>%1: larger than any record (1 GiB); refused</translation>
    </message>
    <message>
        <source>%1: 中を見られません (%2)。名前は最上位の情報ファイルにあり、漏れはありません</source>
        <translation>%1: cannot look inside (%2); its names are in the top record, none is missed</translation>
    </message>
    <message>
        <source>%1: 情報ファイルを読めません: %2</source>
        <translation>%1: cannot read the record: %2</translation>
    </message>
    <message>
        <source>%1: %2 行を復元できなかったため、情報ファイルを残します</source>
        <translation>%1: kept, as %2 of its lines could not be restored</translation>
    </message>
    <message>
        <source>%1: 情報ファイルを削除できません。ディレクトリに書き込み許可を与えられません: %2</source>
        <translation>%1: cannot delete the record, as its directory cannot be made writable: %2</translation>
    </message>
    <message>
        <source>%1: 情報ファイルを削除できません。読んだ後で別のファイルになっています。残します</source>
        <translation>%1: not deleted: it is no longer the file that was read; kept</translation>
    </message>
    <message>
        <source>%1: 情報ファイルを削除できません。%2 で置換が実行中です。残します</source>
        <translation>%1: not deleted: a replacement is running on %2; kept</translation>
    </message>
    <message>
        <source>%1: 情報ファイルを削除できません: %2</source>
        <translation>%1: cannot delete the record: %2</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は情報ファイルを指しています。飛ばします</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; names a record; refused, passed over</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: 名前が空です</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: an empty name</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: 名前に NUL があります</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: a NUL byte in a name</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: 絶対パスです</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: an absolute name</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: パスに空の要素があります</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: an empty path component</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: パスに &apos;.&apos; があります</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: a &apos;.&apos; path component</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: パスに &apos;..&apos; があります</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: a &apos;..&apos; path component</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: 新旧の名前が別のディレクトリにあります</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: the old and the new name lie in different directories</translation>
    </message>
    <message>
        <source>%1: 記録 &apos;%2&apos; &lt;- &apos;%3&apos; は使えません: 古い名前では別のディレクトリに移ってしまいます</source>
        <translation>%1: the record &apos;%2&apos; &lt;- &apos;%3&apos; is rejected: the old name would move the entry into another directory</translation>
    </message>
    <message>
        <source>%1: 一覧を読めません: %2</source>
        <translation>%1: cannot list: %2</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; と &apos;%3&apos; のどちらか決められません。名前を変えていません</source>
        <translation>%1: ambiguous, both &apos;%2&apos; and &apos;%3&apos; could be it; nothing renamed</translation>
    </message>
    <message>
        <source>%1: 記録のディレクトリがありません。復元していません</source>
        <translation>%1: the directory of the record is not there; not restored</translation>
    </message>
    <message>
        <source>%1: 記録のディレクトリが &apos;%2&apos; と &apos;%3&apos; のどちらか決められません。復元していません</source>
        <translation>%1: ambiguous, both &apos;%2&apos; and &apos;%3&apos; could be the directory of the record; not restored</translation>
    </message>
    <message>
        <source>%1: 元の名前が既に使われています。新しい名前のままです</source>
        <translation>%1: the old name is taken; left under the new name</translation>
    </message>
    <message>
        <source>%1: 変換した元の名前が既に使われています。新しい名前のままです</source>
        <translation>%1: the converted name is taken; left under the new name</translation>
    </message>
    <message>
        <source>%1: ディレクトリに書き込み許可を与えられません: %2</source>
        <translation>%1: cannot make the directory writable: %2</translation>
    </message>
    <message>
        <source>%1: 名前を戻せません: %2</source>
        <translation>%1: cannot give the old name back: %2</translation>
    </message>
    <message>
        <source>%1: ありません。元の名前 &apos;%2&apos; もありません。復元していません</source>
        <translation>%1: not there, and neither is the old name &apos;%2&apos;; not restored</translation>
    </message>
    <message>
        <source>%1: 元の名前 &apos;%2&apos; はコードページ %3 の名前ではありません。そのままのバイトで復元しました</source>
        <translation>%1: the old name &apos;%2&apos; is not a name of code page %3; restored with the bytes it has</translation>
    </message>
    <message>
        <source>%1: 属性を %2 に戻せません: %3</source>
        <translation>%1: cannot set its mode back to %2: %3</translation>
    </message>
    <message>
        <source>%1: 中断された実行が変えた属性を %2 に戻せません: %3</source>
        <translation>%1: cannot set its mode back to %2 (changed by a run that was stopped): %3</translation>
    </message>
    <message>
        <source>変えた属性の記録を残せません (%1: %2)。いま強制終了されると書き込み可能なディレクトリが残ることがあります</source>
        <translation>Cannot keep the journal of the modes changed (%1: %2); a run killed now could leave a directory writable</translation>
    </message>
    <message>
        <source>%1: 一覧を読めません (%2)。名前は最上位の情報ファイルにあり、漏れはありません</source>
        <translation>%1: cannot list (%2); its names are in the top record, none is missed</translation>
    </message>
    <message>
        <source>%1: 一覧を読めません: %2。飛ばします</source>
        <translation>%1: cannot list: %2; passed over</translation>
    </message>
    <message>
        <source>%1: %2 階層より深いため入りません。下に情報ファイルはありません</source>
        <translation>%1: %2 levels deep, not entered; no record below</translation>
    </message>
    <message>
        <source>%1: %2 階層より深いため入りません。復元していません</source>
        <translation>%1: %2 levels deep, not entered; not restored</translation>
    </message>
    <message>
        <source>%1: 一覧の途中で読めなくなりました: %2。残りは飛ばします</source>
        <translation>%1: the listing broke off: %2; the rest passed over</translation>
    </message>
    <message>
        <source>%1 に ___RNMAP.INF がありません</source>
        <translation>No ___RNMAP.INF in %1</translation>
    </message>
    <message>
        <source>%1 に ___RNMAP.INF がありません。下のディレクトリに %2 個あります。「下位ディレクトリも処理する」を選んでください</source>
        <translation>No ___RNMAP.INF in %1; records below it: %2. Check &quot;Include subdirectories&quot;.</translation>
    </message>
    <message>
        <source>%1: 自分のものでないか、他のユーザーが変更できます。変えた属性の記録として使いません</source>
        <translation>%1: not the user&apos;s own, or others may change it; not used as a journal of the modes changed</translation>
    </message>
    <message>
        <source>対象ディレクトリ &apos;%1&apos; は存在しません</source>
        <translation>&apos;%1&apos; does not exist</translation>
    </message>
    <message>
        <source>対象ディレクトリ &apos;%1&apos; を開けません: %2</source>
        <translation>Cannot open &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>対象ディレクトリがシンボリックリンクです。ディレクトリそのものを指定してください</source>
        <translation>The directory is a symbolic link: give the directory itself</translation>
    </message>
    <message>
        <source>&apos;%1&apos; はディレクトリではありません</source>
        <translation>&apos;%1&apos; is not a directory</translation>
    </message>
    <message>
        <source>&apos;%1&apos; はルートディレクトリです。システム全体の名前は置き換えません</source>
        <translation>&apos;%1&apos; is the root directory: the whole system&apos;s names are never replaced</translation>
    </message>
    <message>
        <source>内部エラーで中止しました: %1</source>
        <translation>Stopped by an internal error: %1</translation>
    </message>
    <message>
        <source>ハードリンクが %1 個あるファイルです (別の名前がツリーの外にあるかもしれません)。移動してください</source>
        <translation>a file with %1 hard links (another name of it may lie outside the tree); move it away</translation>
    </message>
    <message>
        <source>ファイルです (前の置き換えの情報ファイルか、他の人のファイル)。前の置き換えの情報ファイルなら「復元」で情報ファイルを削除して復元し、そうでなければ移動してください</source>
        <translation>a file (the record of an earlier replacement, or someone else&apos;s); if it is the record of an earlier replacement, restore it with &quot;Delete the records&quot; checked, otherwise move it away</translation>
    </message>
    <message>
        <source>ディレクトリです。移動してください</source>
        <translation>a directory; move it away</translation>
    </message>
    <message>
        <source>シンボリックリンクです。移動してください</source>
        <translation>a symbolic link; move it away</translation>
    </message>
    <message>
        <source>FIFO (名前付きパイプ) です。移動してください</source>
        <translation>a fifo (named pipe); move it away</translation>
    </message>
    <message>
        <source>キャラクタデバイスです。移動してください</source>
        <translation>a character device; move it away</translation>
    </message>
    <message>
        <source>ブロックデバイスです。移動してください</source>
        <translation>a block device; move it away</translation>
    </message>
    <message>
        <source>ソケットです。移動してください</source>
        <translation>a socket; move it away</translation>
    </message>
    <message>
        <source>種類の分からないものです。移動してください</source>
        <translation>an object of unknown kind; move it away</translation>
    </message>
    <message>
        <source>は情報ファイルと同じ名前です</source>
        <translation>is an object with the name of a record</translation>
    </message>
    <message>
        <source>は情報ファイルと同じ名前のディレクトリです</source>
        <translation>is a directory with the name of a record</translation>
    </message>
    <message>
        <source>は情報ファイルの名前と大文字小文字だけが違います</source>
        <translation>differs from the name of a record only in letter case</translation>
    </message>
    <message>
        <source>は前の名前と大文字小文字だけが違います</source>
        <translation>differs from an earlier name only in letter case</translation>
    </message>
    <message>
        <source>&apos;%1&apos; で検索を中止しました: %2</source>
        <translation>Search stopped in &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; の一覧を読めません: %2。中は何も処理していません</source>
        <translation>Cannot list &apos;%1&apos;: %2; nothing in it was handled</translation>
    </message>
    <message>
        <source>&apos;%1&apos; の一覧の途中で読めなくなりました: %2。残りは処理していません</source>
        <translation>The listing of &apos;%1&apos; ended early: %2; the rest of it was not handled</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は対象ディレクトリから %2 階層下にあります。入らず、中は何も処理していません</source>
        <translation>&apos;%1&apos; lies %2 levels below the target: not entered, nothing in it was handled</translation>
    </message>
    <message>
        <source>&apos;%1&apos; %2。置き換えます</source>
        <translation>&apos;%1&apos; %2: replaced</translation>
    </message>
    <message>
        <source>&apos;%1&apos; %2。下位ディレクトリを処理しないため、置き換えていません</source>
        <translation>&apos;%1&apos; %2: not replaced, as subdirectories are not processed</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: ISO 9660 のディレクトリ名にはピリオドを使えませんが、&apos;%2&apos; のままです</source>
        <translation>&apos;%1&apos;: an ISO 9660 directory name holds no dot, and this one keeps &apos;%2&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は対象ディレクトリから %2 階層下にあります。ISO 9660 には深すぎ (ルートを含めて 8 階層まで)、中のものはイメージに入りません</source>
        <translation>&apos;%1&apos; lies %2 levels below the target: too deep for ISO 9660 (8 levels with the root); what lies in it is left out of an image</translation>
    </message>
    <message>
        <source>&apos;%1&apos; の名前は記録の行に書けません (タブ、CR、LF、または空・&apos;.&apos;・&apos;..&apos; のディレクトリと読める &apos;\&apos;)。置き換えていません</source>
        <translation>&apos;%1&apos; has a name a record line cannot hold (a TAB, CR or LF, or a &apos;\&apos; that would read as an empty, &apos;.&apos; or &apos;..&apos; directory): not replaced</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は、名前を記録に書けないディレクトリの下にあります。そのままにします</source>
        <translation>&apos;%1&apos; lies below a directory whose name the record cannot carry: left as it is</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は前の置き換えの情報ファイルです (%2 個のうちの 1 つ)。サブディレクトリも置き換えるときは、下にある情報ファイルも一番上のものと同じく妨げになります。置き換えを始めていません</source>
        <translation>&apos;%1&apos; is the record of an earlier replacement (one of %2): with subdirectories every record below is in the way, as the top one is; replacement not started</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は前の置き換えの情報ファイルです。サブディレクトリも置き換えるときは、下にある情報ファイルも一番上のものと同じく妨げになります。置き換えを始めていません</source>
        <translation>&apos;%1&apos; is the record of an earlier replacement: with subdirectories every record below is in the way, as the top one is; replacement not started</translation>
    </message>
    <message>
        <source>情報ファイル &apos;%1&apos; をメディアに書き込めません (%2)。最後の行の名前の変更はしていません。置き換えを中止しました</source>
        <translation>cannot put the info file &apos;%1&apos; on the medium (%2): the renames its last lines describe are not made; replacement stopped</translation>
    </message>
    <message>
        <source>空の情報ファイル &apos;%1&apos; を削除できません (%2)。何も記録していないので、次の置き換えの前に削除してください</source>
        <translation>cannot remove the empty record &apos;%1&apos; (%2): it records nothing; delete it before the next replacement</translation>
    </message>
    <message>
        <source>&apos;%1&apos; には新しい名前が要りますが、このディレクトリでは ___00001 から ___99999 までがすべて使われています。そのままにします</source>
        <translation>&apos;%1&apos; needs a new name, but every one from ___00001 to ___99999 is taken in its directory: left as it is</translation>
    </message>
    <message>
        <source>情報ファイルの場所を調べられません (%1)。置き換えを始めていません</source>
        <translation>Cannot look at the place of the record (%1): replacement not started</translation>
    </message>
    <message>
        <source>&apos;%1&apos; が、この置き換えで作る情報ファイルの場所にあります: %2。情報ファイルは上書きしません。置き換えを始めていません</source>
        <translation>&apos;%1&apos; is in the way of the record this replacement would create: it is %2. A record is never written over; replacement not started</translation>
    </message>
    <message>
        <source>&apos;%1&apos; が検索の後に現れました。このツリーの別の置き換えが実行中か、誰かが置きました。置き換えを始めていません</source>
        <translation>&apos;%1&apos; appeared after the search: another replacement of this tree is running, or someone put it there; replacement not started</translation>
    </message>
    <message>
        <source>情報ファイルを作れません (%1)。何も名前を変えていません</source>
        <translation>Cannot create the record (%1): nothing renamed</translation>
    </message>
    <message>
        <source>情報ファイルを作れません (%1)。&apos;%2&apos; の中は名前を変えず記録もしていません</source>
        <translation>Cannot create the record (%1): nothing in &apos;%2&apos; renamed or recorded</translation>
    </message>
    <message>
        <source>情報ファイルを閉じられません (%1)。行が欠けているかもしれません</source>
        <translation>Closing the record failed (%1): its lines may be incomplete</translation>
    </message>
    <message>
        <source>情報ファイルに書けません (%1)。&apos;%2&apos; の名前を変えず、置き換えを中止しました。情報ファイルの最後に行の一部が残っているかもしれません (%3)</source>
        <translation>Cannot write to the record (%1): &apos;%2&apos; not renamed, replacement stopped; the record may end in part of a line (%3)</translation>
    </message>
    <message>
        <source>情報ファイルに書けません (%1)。&apos;%2&apos; の名前を変えず、置き換えを中止しました</source>
        <translation>Cannot write to the record (%1): &apos;%2&apos; not renamed, replacement stopped</translation>
    </message>
    <message>
        <source>計画が、入っていない &apos;%1&apos; から出ようとしています</source>
        <translation>The plan leaves &apos;%1&apos; without entering it</translation>
    </message>
    <message>
        <source>計画が &apos;%2&apos; で %1 階層より深くなっています</source>
        <translation>The plan nests deeper than %1 levels at &apos;%2&apos;</translation>
    </message>
    <message>
        <source>名前を変えていません (%1)。実行中にディレクトリが変わりました</source>
        <translation>Not renamed (%1): the directory changed during the run</translation>
    </message>
    <message>
        <source>名前を変えていません: %1</source>
        <translation>Not renamed: %1</translation>
    </message>
    <message>
        <source>名前を変えていません (%1)。その記録の行を取り消せませんでした (%3)。復元の前に &apos;%2&apos; の最後の行を消してください。置き換えを中止しました</source>
        <translation>Not renamed (%1), and its record line could not be taken back (%3): remove the last line of &apos;%2&apos; before restoring; replacement stopped</translation>
    </message>
    <message>
        <source>名前を変えていません (%1)。記録の行は別のものを指しています。復元の前に &apos;%3&apos; から &apos;%2&apos; の行を消してください</source>
        <translation>Not renamed (%1): its record line names that other object; remove the line &apos;%2&apos; from &apos;%3&apos; before restoring</translation>
    </message>
    <message>
        <source>%1: 見ることができません: %2</source>
        <translation>%1: cannot be looked at: %2</translation>
    </message>
    <message>
        <source>%1: ディレクトリでもイメージファイルでもありません</source>
        <translation>%1: neither a directory nor an image file</translation>
    </message>
    <message>
        <source>%1: 読み取れる ISO 9660 イメージではありません: %2</source>
        <translation>%1: not a readable ISO 9660 image: %2</translation>
    </message>
    <message>
        <source>%1: ディレクトリではないものが既にあります</source>
        <translation>%1: exists and is not a directory</translation>
    </message>
    <message>
        <source>%1: 空ではありません。コピー先は空のディレクトリか、まだないディレクトリにしてください</source>
        <translation>%1: not empty; copy into an empty or new directory</translation>
    </message>
    <message>
        <source>%1: コピー元の中にあります。コピー元には書き込みません</source>
        <translation>%1: lies within the source, which is never written to</translation>
    </message>
    <message>
        <source>%1: ディレクトリではありません</source>
        <translation>%1: not a directory</translation>
    </message>
    <message>
        <source>%1: 既にあります。イメージは新しいファイルにだけ書きます</source>
        <translation>%1: exists; an image is only ever written as a new file</translation>
    </message>
    <message>
        <source>%1: イメージには「ISO9660に適合しない場合」だけが使えます。名前は ISO 9660 レベル 1 の名前でなければなりません</source>
        <translation>%1: an image takes only the rule &quot;when not ISO 9660 compliant&quot;: its names must be ISO 9660 Level 1 names</translation>
    </message>
    <message>
        <source>&apos;%1&apos; はボリューム名にできません (A-Z、0-9、&apos;_&apos; を 1 から 32 文字)</source>
        <translation>&apos;%1&apos; cannot be a volume name (1 to 32 of A-Z, 0-9 and &apos;_&apos;)</translation>
    </message>
    <message>
        <source>%1: コピーを中止しました: %2。コピーした分は残ります。コピー元は変わっていません</source>
        <translation>%1: the copy stopped: %2; what was copied stays, the source is unchanged</translation>
    </message>
    <message>
        <source>%1: 情報ファイルを書けません: %2。このコピーからは元の名前に戻せません</source>
        <translation>%1: the record cannot be written: %2; the names it holds cannot be given back from this copy</translation>
    </message>
    <message>
        <source>%1: イメージを書けません: %2。この名前には何も残しません</source>
        <translation>%1: the image cannot be written: %2; nothing is left under its name</translation>
    </message>
    <message>
        <source>%1: libisofs (%2): %3</source>
        <translation>%1: libisofs (%2): %3</translation>
    </message>
    <message>
        <source>%1: シンボリックリンクは ISO 9660 に入れられません。イメージから外します</source>
        <translation>%1: a symbolic link: ISO 9660 cannot hold it; left out of the image</translation>
    </message>
    <message>
        <source>%1: ファイルでもディレクトリでもありません。イメージから外します</source>
        <translation>%1: not a file or directory; left out of the image</translation>
    </message>
    <message>
        <source>%1: %2 階層下で、ISO 9660 の深さを超えます。中身ごとイメージから外します</source>
        <translation>%1: %2 levels below the top, deeper than ISO 9660 holds; left out of the image with all it holds</translation>
    </message>
    <message>
        <source>%1: 名前 &apos;%2&apos; は ISO 9660 レベル 1 の名前ではありません。イメージから外します</source>
        <translation>%1: its name &apos;%2&apos; is not an ISO 9660 Level 1 name; left out of the image</translation>
    </message>
    <message>
        <source>%1: 名前 &apos;%2&apos; が同じディレクトリの別の名前と同じに書かれます。イメージから外します</source>
        <translation>%1: its name &apos;%2&apos; would be written as another name of its directory is; left out of the image</translation>
    </message>
    <message>
        <source>%1: &apos;%2&apos; を libisofs が受け付けません: %3。イメージから外します</source>
        <translation>%1: &apos;%2&apos; refused by libisofs: %3; left out of the image</translation>
    </message>
    <message>
        <source>%1: 作成できません: %2</source>
        <translation>%1: cannot be made: %2</translation>
    </message>
    <message>
        <source>イメージの中の &apos;%1&apos; はここでは名前にできません。コピーしません</source>
        <translation>&apos;%1&apos; in the image cannot be a name here; not copied</translation>
    </message>
    <message>
        <source>%1: 一覧が途中で切れました: %2。残りはコピーしていません</source>
        <translation>%1: the listing broke off: %2; the rest is not copied</translation>
    </message>
    <message>
        <source>%1: 一覧を読めません: %2。中身はコピーしていません</source>
        <translation>%1: cannot list: %2; its contents are not copied</translation>
    </message>
    <message>
        <source>%1: %2。コピーしていません</source>
        <translation>%1: %2; not copied</translation>
    </message>
    <message>
        <source>%1: コピーできません: %2</source>
        <translation>%1: not copied: %2</translation>
    </message>
    <message>
        <source>%1: 入れるディレクトリを作成できません: %2</source>
        <translation>%1: cannot make its directory: %2</translation>
    </message>
    <message>
        <source>%1: コピー先そのものがコピー元の中に見えます。コピーしていません</source>
        <translation>%1: is the destination itself, seen within the source; not copied into itself</translation>
    </message>
    <message>
        <source>%1: コピー中のディレクトリそのものです。もう一度はコピーしていません</source>
        <translation>%1: is a directory the copy is already inside; not copied again</translation>
    </message>
    <message>
        <source>%1: %2 階層より深いところにあります。コピーしていません</source>
        <translation>%1: lies deeper than %2 levels; not copied</translation>
    </message>
    <message>
        <source>%1: コピーの記録ファイル: %2</source>
        <translation>%1: the copy&apos;s log: %2</translation>
    </message>
    <message>
        <source>%1: ファイルでもディレクトリでもリンクでもありません。コピーしていません</source>
        <translation>%1: not a file, directory or link; not copied</translation>
    </message>
    <message>
        <source>コピーを中止しました: %1。復元はしていません。コピーには情報ファイルが残っています</source>
        <translation>The copy stopped: %1. It is not restored and keeps its records.</translation>
    </message>
    <message>
        <source>%1: %2。コピーを中止しました。復元はしていません。コピーには情報ファイルが残っています</source>
        <translation>%1: %2. The copy stopped; it is not restored and keeps its records.</translation>
    </message>
    <message>
        <source>%1: 時刻を設定できません: %2</source>
        <translation>%1: cannot set its time: %2</translation>
    </message>
    <message>
        <source>%1: コードページ %2 の名前ではありません。そのままにします</source>
        <translation>%1: not a name of code page %2; kept as it is</translation>
    </message>
    <message>
        <source>%1: コードページ %2 の名前としても %3 の名前としても読めます。どちらで書かれたか分からないので、そのままにします</source>
        <translation>%1: a name of both code page %2 and %3: which one it is written in cannot be told; kept as it is</translation>
    </message>
    <message>
        <source>%1 -&gt; %2: 変換した名前が既にあります。そのままにします</source>
        <translation>%1 -&gt; %2: the converted name is taken; kept as it is</translation>
    </message>
    <message>
        <source>%1 -&gt; %2: %3。そのままにします</source>
        <translation>%1 -&gt; %2: %3; kept as it is</translation>
    </message>
    <message>
        <source>イメージの中の &apos;%1&apos; は同じ名前の二つ目の項目です。一つ目をコピーし、これはコピーしません</source>
        <translation>&apos;%1&apos; in the image: a second entry of that name; the first is copied, this one is not</translation>
    </message>
    <message>
        <source>イメージの中の &apos;%1&apos; はイメージのファイルの下にあります。コピーしません</source>
        <translation>&apos;%1&apos; in the image lies under a file of the image; not copied</translation>
    </message>
    <message>
        <source>イメージの中の &apos;%1&apos; はコピーしない項目へのハードリンクです。コピーしません</source>
        <translation>&apos;%1&apos; in the image: a hard link to an entry that is not copied; not copied</translation>
    </message>
    <message>
        <source>%1: イメージの項目を読み飛ばしました (%2)。コピーしません</source>
        <translation>%1: an entry of the image is passed over (%2); not copied</translation>
    </message>
    <message>
        <source>%1: イメージの項目 &apos;%2&apos; を読み飛ばしました (%3)。コピーしません</source>
        <translation>%1: an entry &apos;%2&apos; of the image is passed over (%3); not copied</translation>
    </message>
    <message>
        <source>%1: 途中まで書いた部分を削除できません: %2。コピーではありませんが残ります</source>
        <translation>%1: what was written of it cannot be removed: %2; it stays, and is not a copy</translation>
    </message>
    <message>
        <source>&apos;%1&apos; は文字コード %2 の名前ではありません (ほかの名前は %2 です)</source>
        <translation>&apos;%1&apos; is not valid in code page %2, which the other names are written in</translation>
    </message>
    <message>
        <source>すべての名前に合う文字コードがありません (%1 の名前ではないもの %2 件)。何も置き換えません。その名前を変えるか、文字コードを選んでください</source>
        <translation>No code page fits every name (%2 not valid in %1): nothing is replaced. Rename those, or choose the code page</translation>
    </message>
    <message>
        <source>オープン</source>
        <translation>open</translation>
    </message>
    <message>
        <source>読み込み</source>
        <translation>read</translation>
    </message>
    <message>
        <source>書き込み</source>
        <translation>write</translation>
    </message>
    <message>
        <source>作成</source>
        <translation>create</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>remove</translation>
    </message>
    <message>
        <source>名前の変更</source>
        <translation>rename</translation>
    </message>
    <message>
        <source>情報の取得</source>
        <translation>stat</translation>
    </message>
    <message>
        <source>ディレクトリの作成</source>
        <translation>mkdir</translation>
    </message>
    <message>
        <source>ディレクトリのオープン</source>
        <translation>opendir</translation>
    </message>
    <message>
        <source>ディレクトリの読み込み</source>
        <translation>readdir</translation>
    </message>
    <message>
        <source>リンク先の読み込み</source>
        <translation>readlink</translation>
    </message>
    <message>
        <source>シンボリックリンクの作成</source>
        <translation>symlink</translation>
    </message>
    <message>
        <source>ハードリンクの作成</source>
        <translation>link</translation>
    </message>
    <message>
        <source>ロック</source>
        <translation>lock</translation>
    </message>
    <message>
        <source>アクセス権の変更</source>
        <translation>chmod</translation>
    </message>
    <message>
        <source>時刻の設定</source>
        <translation>utime</translation>
    </message>
    <message>
        <source>切り詰め</source>
        <translation>truncate</translation>
    </message>
    <message>
        <source>クローズ</source>
        <translation>close</translation>
    </message>
    <message>
        <source>イメージへの追加</source>
        <translation>add</translation>
    </message>
    <message>
        <source>ディスクへの書き出し</source>
        <translation>sync</translation>
    </message>
    <message>
        <source>状態ディレクトリの検索</source>
        <translation>find a state directory</translation>
    </message>
</context>
<context>
    <name>rnmap::CDialog</name>
    <message>
        <source>ISO 9660 イメージ (*.iso *.ISO)</source>
        <translation>ISO 9660 images (*.iso *.ISO)</translation>
    </message>
    <message>
        <source>フォルダー...</source>
        <translation>Folder...</translation>
    </message>
    <message>
        <source>ISO 9660 イメージ...</source>
        <translation>ISO 9660 image...</translation>
    </message>
</context>
<context>
    <name>rnmap::CMainDialog</name>
    <message>
        <source>文字コード(&amp;K)</source>
        <translation>&amp;Code page</translation>
    </message>
    <message>
        <source>文字コード: %1</source>
        <translation>Code page: %1</translation>
    </message>
</context>
<context>
    <name>rnmap::CRenameApp</name>
    <message>
        <source>RNMAP95 ヘルプ</source>
        <translation>RNMAP95 Help</translation>
    </message>
</context>
<context>
    <name>rnmap::CReplaceDialog</name>
    <message>
        <source>イメージを書いています… %1 / %2 MB</source>
        <translation>Writing the image… %1 / %2 MB</translation>
    </message>
    <message>
        <source>コピー中… %1 項目</source>
        <translation>Copying… %1 entries</translation>
    </message>
    <message>
        <source>。イメージから外したもの %1 件</source>
        <translation>; %1 left out of the image</translation>
    </message>
    <message>
        <source>。コピー先に書きました (対象ディレクトリはそのままです)</source>
        <translation>; written to the destination (the target directory is unchanged)</translation>
    </message>
    <message>
        <source>。コピー先は完全ではありません (対象ディレクトリはそのままです)</source>
        <translation>; the destination is not complete (the target directory is unchanged)</translation>
    </message>
    <message>
        <source>検索中… 置き換える名前 %1 件 (調べた項目 %2)</source>
        <translation>Searching… %1 to replace (%2 looked at)</translation>
    </message>
    <message>
        <source>検索中断: 置き換える名前 %1 件 (検索していない部分は含みません)</source>
        <translation>Search stopped: %1 to replace in the part searched</translation>
    </message>
    <message>
        <source>検索終了: 置き換える名前 %1 件</source>
        <translation>Search done: %1 to replace</translation>
    </message>
    <message>
        <source>、失敗 %1 件</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>、警告 %1 件</source>
        <translation>, warnings: %1</translation>
    </message>
    <message>
        <source>。処理していないサブディレクトリ %1 個 (「下位ディレクトリも処理する」で処理します)</source>
        <translation>; subdirectories not processed: %1 (check &quot;Include subdirectories&quot; to process them)</translation>
    </message>
    <message>
        <source>前の置き換えの情報ファイルがあるため、置き換えられません。</source>
        <translation>The record of an earlier replacement is in the way: nothing can be replaced.</translation>
    </message>
    <message>
        <source>その情報ファイルの名前はすべて元に戻っています。情報ファイルを削除して続けますか?</source>
        <translation>Every name in it has been restored. Delete the record and go on?</translation>
    </message>
    <message>
        <source>まだ元に戻していない名前があります。先に復元してください。</source>
        <translation>Some of its names are not restored yet: restore them first.</translation>
    </message>
    <message>
        <source>置き換え中… %1 件中 %2 件を置き換え</source>
        <translation>Replacing… %2 of %1 replaced</translation>
    </message>
    <message>
        <source> (文字コード %1)</source>
        <translation> (code page %1)</translation>
    </message>
    <message>
        <source>置き換えできません: 前の置き換えの情報ファイルがあります</source>
        <translation>Cannot replace: the record of an earlier replacement is in the way</translation>
    </message>
    <message>
        <source>置き換え中断: %1 件中 %2 件を置き換え</source>
        <translation>Replacement stopped: %2 of %1 replaced</translation>
    </message>
    <message>
        <source>置き換え終了: %1 件中 %2 件を置き換え</source>
        <translation>Replacement done: %2 of %1 replaced</translation>
    </message>
    <message>
        <source>。復元で元に戻せます</source>
        <translation>; a restore takes them back</translation>
    </message>
    <message>
        <source>自動 (%1 を優先)</source>
        <translation>Automatic (%1 first)</translation>
    </message>
</context>
<context>
    <name>rnmap::CRestoreDialog</name>
    <message>
        <source>。処理していない下位ディレクトリの情報ファイル %1 個 (「下位ディレクトリも処理する」で処理します)</source>
        <translation>; info files in subdirectories not processed: %1 (check &quot;Include subdirectories&quot; to process them)</translation>
    </message>
    <message>
        <source>文字コード: %1</source>
        <translation>Code page: %1</translation>
    </message>
    <message>
        <source>復元中… %1 件を復元 (情報ファイル %2 個)</source>
        <translation>Restoring… %1 restored (records read: %2)</translation>
    </message>
    <message>
        <source>復元中止: %1 件を復元</source>
        <translation>Restore stopped: %1 restored</translation>
    </message>
    <message>
        <source>復元終了: %1 件を復元</source>
        <translation>Restore done: %1 restored</translation>
    </message>
    <message>
        <source>、変更なし %1 件</source>
        <translation>, %1 unchanged</translation>
    </message>
    <message>
        <source>、失敗 %1 件</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>、警告 %1 件</source>
        <translation>, warnings: %1</translation>
    </message>
    <message>
        <source>。残りは情報ファイルにあり、もう一度実行すると続きを復元します</source>
        <translation>. The rest is still recorded: run again to finish</translation>
    </message>
    <message>
        <source>コピーの準備中…</source>
        <translation>Preparing the copy…</translation>
    </message>
    <message>
        <source>コピー中… %1 / %2 バイト (%3 ファイル)</source>
        <translation>Copying… %1 of %2 bytes (%3 files)</translation>
    </message>
    <message>
        <source>コピー中… %1 バイト (%2 ファイル)</source>
        <translation>Copying… %1 bytes (%2 files)</translation>
    </message>
    <message>
        <source>仕上げ中… %1 件を復元</source>
        <translation>Finishing… %1 restored</translation>
    </message>
    <message>
        <source>コピーできません</source>
        <translation>Cannot copy</translation>
    </message>
    <message>
        <source>コピー失敗: %1 ファイルをコピー</source>
        <translation>Copy failed: %1 files copied</translation>
    </message>
    <message>
        <source>コピー中止: %1 ファイルをコピー</source>
        <translation>Copy stopped: %1 files copied</translation>
    </message>
    <message>
        <source>、%1 ファイルをコピー</source>
        <translation>, %1 files copied</translation>
    </message>
    <message>
        <source>、UTF-8 に変換 %1 件</source>
        <translation>, %1 converted to UTF-8</translation>
    </message>
    <message>
        <source>、仕上げは中止</source>
        <translation>, finishing stopped</translation>
    </message>
    <message>
        <source>。コピー先には情報ファイルがあり、コピー先を復元すると続きを復元します</source>
        <translation>. The copy keeps its records: restoring the copy in place finishes it</translation>
    </message>
</context>
<context>
    <name>rnmap::CodePages</name>
    <message>
        <source>1 バイト (1252)</source>
        <translation>Single-byte (1252)</translation>
    </message>
</context>
<context>
    <name>rnmap::ResultListModel</name>
    <message>
        <source>警告: </source>
        <translation>Warning: </translation>
    </message>
    <message>
        <source>失敗: </source>
        <translation>Failed: </translation>
    </message>
</context>
<context>
    <name>rnmap::Templates</name>
    <message>
        <source>閉じる(&amp;C)</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報(RNMAP95) (&amp;A)...</source>
        <translation>&amp;About RNMAP95...</translation>
    </message>
    <message>
        <source>RNMAP95 Version 1.0</source>
        <translation>RNMAP95 Version 1.0</translation>
    </message>
    <message>
        <source>Copyright (C) 2026 RNMAP95 developers</source>
        <translation>Copyright (C) 2026 RNMAP95 developers</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>置き換え</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>復元</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>ファイル名を</source>
        <translation>File names</translation>
    </message>
    <message>
        <source>対象ディレクトリ</source>
        <translation>Directory</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>処理対象ファイル</source>
        <translation>Names to replace</translation>
    </message>
    <message>
        <source>長いファイル名</source>
        <translation>Long file names</translation>
    </message>
    <message>
        <source>2Byte文字の２文字目が問題になる場合</source>
        <translation>Double-byte names upper-casing would break</translation>
    </message>
    <message>
        <source>2Byte文字はすべて</source>
        <translation>Any double-byte character</translation>
    </message>
    <message>
        <source>ISO9660に適合しない場合</source>
        <translation>Names not valid in ISO 9660</translation>
    </message>
    <message>
        <source>下位ディレクトリも処理する</source>
        <translation>Include subdirectories</translation>
    </message>
    <message>
        <source>ディレクトリごとにカウンタを初期化</source>
        <translation>Number each directory from 1</translation>
    </message>
    <message>
        <source>情報ファイルをディレクトリごとに作る</source>
        <translation>One record per directory</translation>
    </message>
    <message>
        <source>完全な名前を保持する</source>
        <translation>Keep the exact letter case</translation>
    </message>
    <message>
        <source>検索開始</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>置き換え開始</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>情報ファイルを削除する</source>
        <translation>Delete the records</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About RNMAP95</translation>
    </message>
    <message>
        <source>RNMAP95 - ファイル名の置き換え</source>
        <translation>RNMAP95 - File name replacement</translation>
    </message>
    <message>
        <source>名前の置き換え</source>
        <translation>Replace names</translation>
    </message>
    <message>
        <source>名前の復元</source>
        <translation>Restore names</translation>
    </message>
    <message>
        <source>UTF-8 の名前にする</source>
        <translation>Convert names to UTF-8</translation>
    </message>
    <message>
        <source>コピー先</source>
        <translation>Copy to</translation>
    </message>
    <message>
        <source>文字コード</source>
        <translation>Code page</translation>
    </message>
    <message>
        <source>ディレクトリか .iso</source>
        <translation>Directory or .iso</translation>
    </message>
    <message>
        <source>イメージ...</source>
        <translation>Image...</translation>
    </message>
</context>
</TS>
