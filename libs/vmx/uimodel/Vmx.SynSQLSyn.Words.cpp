/*
 * Holds the vocabulary and the sample scripts of the SQL dialects as string literals and hands
 * them out by number. SQLDialectWords passes dialect and token kind to wordsOf, whose outer switch
 * picks the dialect and whose inner one picks the list, while SQLDialectSample maps a dialect to
 * its text. The lists are separated by commas without spaces, and nothing here splits, sorts or
 * searches them; that is left to the caller. A word may stand in several lists of one dialect, and
 * choosing between the kinds is the caller's part too. The data is constant, so calls may come in
 * any order.
 */
#include "Vmx.SynSQLSyn.Words.h"

#include "Vmx.SynSQLSyn.h"

namespace vmx {

namespace {

using Syn = TVmxSynSQLSyn;

// ---- SQLite ------------------------------------------------------------------------------

const char *const SQLiteTypes = "INTEGER,REAL,TEXT,BLOB";

// Adjacent literals are joined by the compiler into one string, so the comma that ends each line
// but the last is what parts its final word from the first word of the next line. Without the
// comma after cosh, the list would hold coshcount in place of cosh and count. The same rule holds
// for the other lists that span several lines. json_each and json_tree are table-valued functions
// and stand here beside the scalar ones.
const char *const SQLiteFunctions =
    "abs,acos,acosh,asin,asinh,atan,atan2,atanh,avg,ceil,ceiling,changes,char,coalesce,cos,cosh,"
    "count,cume_dist,date,datetime,degrees,dense_rank,exp,first_value,floor,format,group_concat,"
    "hex,ifnull,iif,instr,json,json_array,json_array_length,json_each,json_error_position,"
    "json_extract,json_group_array,json_group_object,json_insert,json_object,json_patch,"
    "json_quote,json_remove,json_replace,json_set,json_tree,json_type,json_valid,julianday,lag,"
    "last_insert_rowid,last_value,lead,length,likelihood,likely,ln,load_extension,log,log10,log2,"
    "lower,ltrim,max,min,mod,nth_value,ntile,nullif,octet_length,percent_rank,pi,pow,power,"
    "printf,quote,radians,random,randomblob,rank,round,row_number,rtrim,sign,sin,sinh,soundex,"
    "sqlite_compileoption_get,sqlite_compileoption_used,sqlite_offset,sqlite_source_id,"
    "sqlite_version,sqrt,strftime,substr,substring,sum,tan,tanh,time,timediff,total,"
    "total_changes,trim,trunc,typeof,unhex,unicode,unixepoch,unlikely,upper,zeroblob";

// ---- ANSI SQL ----------------------------------------------------------------------------

const char *const StandardKeys =
    "absolute,action,ada,add,admin,after,aggregate,alias,all,allocate,alter,and,any,are,array,as,"
    "asc,asensitive,assertion,asymmetric,at,atomic,authorization,avg,before,begin,between,binary,"
    "bit,bit_length,blob,boolean,both,breadth,by,call,called,cascade,cascaded,case,cast,catalog,"
    "char,char_length,character,character_length,check,class,clob,close,coalesce,collate,"
    "collation,column,commit,completion,condition,connect,connection,constraint,constraints,"
    "constructor,contains,continue,convert,corresponding,count,create,cross,cube,current,"
    "current_date,current_default_transform_group,current_path,current_role,current_time,"
    "current_timestamp,current_transform_group_for_type,current_user,cursor,cycle,data,date,day,"
    "deallocate,dec,decimal,declare,default,deferrable,deferred,delete,depth,deref,desc,describe,"
    "descriptor,destroy,destructor,deterministic,diagnostics,dictionary,disconnect,distinct,do,"
    "domain,double,drop,dynamic,each,element,else,elseif,end,equals,escape,every,except,"
    "exception,exec,execute,exists,exit,external,extract,false,fetch,filter,first,float,for,"
    "foreign,fortran,found,free,from,full,function,general,get,global,go,goto,grant,group,"
    "grouping,handler,having,hold,host,hour,identity,if,ignore,immediate,in,include,index,"
    "indicator,initialize,initially,inner,inout,input,insensitive,insert,int,integer,intersect,"
    "interval,into,is,isolation,iterate,join,key,language,large,last,lateral,leading,leave,left,"
    "less,level,like,limit,local,localtime,localtimestamp,locator,loop,lower,map,match,max,"
    "member,merge,method,min,minute,modifies,modify,module,month,multiset,names,national,natural,"
    "nchar,nclob,new,next,no,none,not,null,nullif,numeric,object,octet_length,of,off,old,on,"
    "only,open,operation,option,or,order,ordinality,out,outer,output,overlaps,overlay,pad,"
    "parameter,parameters,partial,pascal,path,position,postfix,precision,prefix,preorder,prepare,"
    "preserve,primary,prior,privileges,procedure,public,read,reads,real,recursive,redo,ref,"
    "references,referencing,relative,release,repeat,resignal,restrict,result,return,returns,"
    "revoke,right,role,rollback,rollup,routine,row,rows,savepoint,schema,scope,scroll,search,"
    "second,section,select,sensitive,sequence,session,session_user,set,sets,signal,similar,size,"
    "smallint,some,space,specific,specifictype,sql,sqlca,sqlcode,sqlerror,sqlexception,sqlstate,"
    "sqlwarning,start,state,statement,static,structure,submultiset,substring,sum,symmetric,"
    "system,system_user,table,tablesample,temporary,terminate,than,then,time,timestamp,"
    "timezone_hour,timezone_minute,to,trailing,transaction,translate,translation,treat,trigger,"
    "trim,true,under,undo,union,unique,unknown,unnest,until,update,upper,usage,user,using,value,"
    "values,varchar,variable,varying,view,when,whenever,where,while,window,with,within,without,"
    "work,write,year,zone";

// ---- InterBase 6 -------------------------------------------------------------------------

const char *const InterbaseTypes =
    "blob,char,character,date,decimal,double,float,int64,integer,numeric,precision,smallint,"
    "timestamp,varchar";
// None of these eight names occurs in InterbaseTypes or InterbaseKeys, so the kind of such a word
// does not depend on which list is looked at first. Adding a name here that one of the other two
// already has would end that.
const char *const InterbaseFunctions = "avg,cast,count,gen_id,max,min,sum,upper";
// Some names of types are found here and not in InterbaseTypes: int, dec, real, long and nchar are
// keys, while integer and decimal are types. Moving one changes the kind under which wordsOf hands
// it out. The entry rdb$db_key shows that a word may contain a dollar sign, so whoever splits the
// string has to cut at commas and not at the first character that is no letter.
const char *const InterbaseKeys =
    "active,add,after,all,alter,and,any,as,asc,ascending,at,auto,autoddl,based,basename,base_name,"
    "before,begin,between,blobedit,buffer,by,cache,cascade,character_length,char_length,check,"
    "check_point_len,check_point_length,close,collate,collation,column,commit,commited,compiletime,"
    "computed,conditional,connect,constraint,containing,continue,create,current,current_date,"
    "current_time,current_timestamp,cursor,database,day,db_key,debug,dec,declare,default,delete,"
    "desc,descending,describe,descriptor,disconnect,distinct,do,domain,drop,echo,edit,else,end,"
    "entry_point,escape,event,exception,execute,exists,exit,extern,external,extract,fetch,file,"
    "filter,first,for,foreign,found,free_it,from,full,function,gdscode,generator,global,goto,"
    "grant,group,group_commit_wait,group_commit_wait_time,having,help,hour,if,immediate,in,"
    "inactive,index,indicator,init,inner,input,input_type,insert,int,into,is,isolation,isql,join,"
    "key,lc_messages,lc_type,left,length,lev,level,like,logfile,log_buffer_size,log_buf_size,"
    "long,manual,maximum,maximum_segment,max_segment,merge,message,minimum,minute,module_name,"
    "month,names,national,natural,nchar,no,noauto,not,null,num_log_buffers,num_log_bufs,octet_length,"
    "of,on,only,open,option,or,order,outer,output,output_type,overflow,page,pagelength,pages,"
    "page_size,parameter,password,plan,position,post_event,prepare,procedure,protected,primary,"
    "privileges,public,quit,raw_partitions,rdb$db_key,read,real,record_version,references,release,"
    "reserv,reserving,restrict,retain,return,returning_values,returns,revoke,right,role,rollback,"
    "runtime,schema,second,segment,select,set,shadow,shared,shell,show,singular,size,snapshot,"
    "some,sort,sqlcode,sqlerror,sqlwarning,stability,starting,starts,statement,static,"
    "statistics,sub_type,suspend,table,terminator,then,to,transaction,translate,translation,"
    "trigger,trim,type,uncommitted,union,unique,update,user,using,value,values,variable,varying,"
    "version,view,wait,wait_time,weekday,when,whenever,where,while,with,work,write,year,yearday";

// ---- SQL Server --------------------------------------------------------------------------

const char *const MSSQL7Types =
    "binary,bit,char,character,datetime,dec,decimal,double,float,image,int,integer,money,nchar,"
    "ntext,numeric,nvarchar,precision,real,smalldatetime,smallint,smallmoney,sysname,text,"
    "timestamp,tinyint,uniqueidentifier,varbinary,varchar";
// The same words as MSSQL7Types plus four: bigint, cursor, sql_variant and table. Of these, cursor
// and table are in MSSQLKeys as well, so for the newer dialect they are listed under two kinds,
// and for sqlMSSQL7 as keys only. A type known to both dialects has to be entered in both strings,
// since neither is built from the other.
const char *const MSSQL2KTypes =
    "bigint,binary,bit,char,character,cursor,datetime,dec,decimal,double,float,image,int,integer,"
    "money,nchar,ntext,numeric,nvarchar,precision,real,smalldatetime,smallint,smallmoney,"
    "sql_variant,sysname,table,text,timestamp,tinyint,uniqueidentifier,varbinary,varchar";
// One list serves both SQL Server dialects. The global variables are stored with their leading @@,
// so a scanner has to take the two signs as part of the word to find them: @@rowcount is an entry,
// rowcount alone is not. The word case is listed here, whereas when, then, else and end belong to
// MSSQLKeys, which means that a single case expression draws on both lists. The names char and
// nchar are also in the type lists, being a data type and a conversion function in Transact-SQL.
const char *const MSSQLFunctions =
    "@@connections,@@cpu_busy,@@cursor_rows,@@datefirst,@@dbts,@@error,@@fetch_status,@@identity,"
    "@@idle,@@io_busy,@@langid,@@language,@@lock_timeout,@@max_connections,@@max_precision,"
    "@@nestlevel,@@options,@@pack_received,@@pack_sent,@@packet_errors,@@procid,@@remserver,"
    "@@rowcount,@@servername,@@servicename,@@spid,@@textsize,@@timeticks,@@total_errors,"
    "@@total_read,@@total_write,@@trancount,@@version,abs,acos,app_name,ascii,asin,atan,atn2,avg,"
    "binary_checksum,case,cast,ceiling,char,charindex,checksum,checksum_agg,coalesce,"
    "col_length,col_name,columnproperty,contains,containstable,convert,cos,cot,count,count_big,"
    "current_timestamp,current_user,cursor_status,databaseproperty,databasepropertyex,datalength,"
    "dateadd,datediff,datename,datepart,day,db_id,db_name,degrees,difference,exp,file_id,"
    "file_name,filegroup_id,filegroup_name,filegroupproperty,fileproperty,floor,"
    "formatmessage,freetext,freetexttable,fulltextcatalogproperty,fulltextserviceproperty,"
    "getansinull,getdate,getutcdate,grouping,host_id,host_name,ident_current,ident_incr,"
    "ident_seed,identity,index_col,indexproperty,is_member,is_srvrolemember,isdate,isnull,"
    "isnumeric,left,len,log,log10,lower,ltrim,max,min,month,nchar,newid,nullif,object_id,"
    "object_name,objectproperty,opendatasource,openquery,openrowset,openxml,parsename,"
    "patindex,permissions,pi,power,quotename,radians,rand,replace,replicate,reverse,right,round,"
    "rowcount_big,rtrim,scope_identity,serverproperty,sessionproperty,session_user,sign,sin,"
    "soundex,space,sqrt,square,stats_date,stdev,stdevp,str,stuff,substring,sum,suser_sid,"
    "suser_sname,system_user,tan,textptr,textvalid,typeproperty,unicode,upper,user,user_id,"
    "user_name,var,varp,year";
// Short and long forms are separate entries, as in exec and execute, proc and procedure, tran and
// transaction, because the list holds whole words and no prefixes. The words contains, freetext,
// left and opendatasource are in MSSQLFunctions too; removing one from here still leaves it a
// function. Options of the SET statement such as nocount and identity_insert are included among
// the statement words.
const char *const MSSQLKeys =
    "add,all,alter,and,any,as,asc,authorization,backup,begin,between,break,browse,bulk,by,"
    "cascade,check,checkpoint,close,clustered,collate,column,commit,compute,constraint,contains,"
    "continue,create,cross,current,current_date,current_time,cursor,database,dbcc,deallocate,"
    "declare,default,delete,deny,desc,disk,distinct,distributed,drop,dummy,dump,else,end,errlvl,"
    "escape,except,exec,execute,exists,exit,fetch,file,fillfactor,for,foreign,freetext,from,full,"
    "function,goto,grant,group,having,holdlock,identity_insert,identitycol,if,in,index,inner,"
    "insert,intersect,into,is,join,key,kill,left,like,lineno,load,national,nocheck,nocount,"
    "nonclustered,not,null,of,off,offsets,on,open,opendatasource,option,or,order,outer,over,"
    "percent,plan,primary,print,proc,procedure,public,raiserror,read,readtext,reconfigure,"
    "references,replication,restore,restrict,return,returns,revoke,rollback,rowguidcol,rule,"
    "save,schema,select,set,setuser,shutdown,some,statistics,table,textsize,then,to,top,tran,"
    "transaction,trigger,truncate,tsequal,union,unique,update,updatetext,use,values,varying,"
    "view,waitfor,when,where,while,with,writetext";

// ---- MySQL -------------------------------------------------------------------------------

const char *const MySQLTypes =
    "archive,bdb,berkeleydb,bigint,binary,bit,blackhole,blob,bool,boolean,btree,char,character,"
    "csv,date,datetime,dec,decimal,double,enum,example,federated,fixed,float,float4,float8,"
    "geometry,geometrycollection,hash,heap,innobase,innodb,int,int1,int2,int3,int4,int8,integer,"
    "isam,linestring,long,longblob,longtext,memory,merge,mediumblob,mediumint,mediumtext,"
    "middleint,mrg_myisam,multilinestring,multipoint,multipolygon,myisam,national,nchar,ndb,"
    "ndbcluster,numeric,nvarchar,point,polygon,precision,real,rtree,serial,set,smallint,text,"
    "time,timestamp,tinyblob,tinyint,tinytext,unsigned,varbinary,varchar,varcharacter,varying,"
    "year,zerofill";
// Many names here are also in MySQLKeys, for example insert, replace, left, right, default,
// database and charset, since MySQL uses them both as a function and in statements. The word year
// is in MySQLTypes too. Two others, if and repeat, are missing from MySQLKeys and occur only here
// and in MySQLPLSQL, so an edit to this list decides whether they are known as functions at all.
// The spatial functions, such as centroid and geomfromtext, are part of the same list.
const char *const MySQLFunctions =
    "abs,acos,adddate,addtime,aes_decrypt,aes_encrypt,area,asbinary,ascii,asin,astext,aswkb,"
    "aswkt,atan,atan2,avg,benchmark,bin,bit_and,bit_count,bit_length,bit_or,bit_xor,cast,ceil,"
    "ceiling,centroid,char_length,character_length,charset,coalesce,coercibility,collation,"
    "compress,concat,concat_ws,connection_id,contains,conv,convert,convert_tz,cos,cot,count,crc32,"
    "crosses,curdate,current_date,current_time,current_timestamp,current_user,curtime,database,"
    "date_add,date_format,date_sub,datediff,day,dayname,dayofmonth,dayofweek,dayofyear,decode,"
    "default,degrees,des_decrypt,des_encrypt,dimension,disjoint,elt,encode,encrypt,endpoint,"
    "envelope,equals,exp,export_set,exteriorring,extract,field,find_in_set,floor,format,"
    "found_rows,from_days,from_unixtime,geomcollfromtext,geomcollfromwkb,geometryn,"
    "geometrytype,geomfromtext,geomfromwkb,get_format,get_lock,glength,greatest,group_concat,"
    "hex,hour,if,ifnull,inet_aton,inet_ntoa,insert,instr,interiorringn,intersects,isclosed,"
    "isempty,is_free_lock,isnull,is_used_lock,issimple,last_day,last_insert_id,lcase,least,left,"
    "length,linefromtext,linefromwkb,ln,load_file,localtime,localtimestamp,locate,log,log10,log2,"
    "lower,lpad,ltrim,make_set,makedate,maketime,master_pos_wait,max,mbrcontains,mbrdisjoint,"
    "mbrequal,mbrintersects,mbroverlaps,mbrtouches,mbrwithin,md5,microsecond,mid,min,minute,mod,"
    "month,monthname,now,nullif,numgeometries,numinteriorrings,numpoints,oct,octet_length,"
    "old_password,ord,overlaps,password,period_add,period_diff,pi,pointn,position,pow,power,"
    "quarter,quote,radians,rand,related,release_lock,repeat,replace,reverse,right,round,rpad,"
    "rtrim,sec_to_time,second,session_user,sha,sha1,sign,sin,sleep,soundex,space,sqrt,srid,"
    "startpoint,std,stddev,stddev_pop,stddev_samp,str_to_date,strcmp,subdate,substring,"
    "substring_index,subtime,sum,sysdate,system_user,tan,time_format,time_to_sec,timediff,"
    "timestampadd,timestampdiff,to_days,touches,trim,truncate,ucase,uncompress,uncompressed_length,"
    "unhex,unix_timestamp,upper,user,utc_date,utc_time,utc_timestamp,uuid,var_pop,var_samp,"
    "variance,version,week,weekday,weekofyear,within,x,y,year,yearweek";
// The word set is absent here because it is kept in MySQLTypes, where it names a column type; a
// lookup of the key list alone does not find it. By contrast, character is in both. Compound
// interval units such as day_hour, minute_second and year_month are entries of their own: the
// comma alone separates words, so day and hour would not make up day_hour.
const char *const MySQLKeys =
    "action,add,after,against,aggregate,algorithm,all,alter,analyze,and,any,as,asc,ascii,"
    "asensitive,auto_increment,avg_row_length,backup,before,begin,between,binlog,both,by,cache,"
    "call,cascade,cascaded,case,chain,change,changed,character,charset,check,checksum,cipher,"
    "client,close,code,collate,collation,column,columns,comment,commit,committed,compact,"
    "completion,compressed,concurrent,condition,connection,consistent,constraint,contains,"
    "continue,create,cross,cube,current_user,cursor,data,database,databases,day_hour,"
    "day_microsecond,day_minute,day_second,deallocate,declare,default,definer,delay_key_write,"
    "delayed,delete,desc,describe,deterministic,directory,disable,discard,distinct,distinctrow,"
    "div,do,drop,dual,dumpfile,duplicate,dynamic,each,else,elseif,enable,enclosed,end,engine,"
    "engines,errors,escape,escaped,events,execute,exists,exit,expansion,explain,extended,false,"
    "fast,fetch,fields,file,first,flush,for,force,foreign,found,from,full,fulltext,function,"
    "global,grant,grants,group,handler,having,help,high_priority,hosts,hour_microsecond,"
    "hour_minute,hour_second,identified,ignore,import,in,index,indexes,infile,inner,inout,"
    "insensitive,insert,insert_method,interval,into,invoker,io_thread,is,isolation,issuer,"
    "iterate,join,key,keys,kill,language,last,leading,leave,leaves,left,level,like,limit,lines,"
    "load,local,lock,locks,logs,loop,low_priority,master,match,max_rows,min_rows,"
    "minute_microsecond,minute_second,mode,modifies,modify,mutex,name,names,natural,new,next,no,"
    "no_write_to_binlog,none,not,null,offset,on,one,open,optimize,option,optionally,or,order,out,"
    "outer,outfile,pack_keys,partial,prepare,prev,primary,privileges,procedure,process,"
    "processlist,purge,query,quick,raid0,read,reads,redundant,references,regexp,reload,rename,"
    "repair,repeatable,replace,replication,require,reset,restore,restrict,resume,return,returns,"
    "revoke,right,rlike,rollback,rollup,routine,row,row_format,rows,savepoint,schema,schemas,"
    "security,select,sensitive,separator,serializable,session,share,show,shutdown,signed,simple,"
    "slave,snapshot,soname,some,spatial,specific,sql,sql_big_result,sql_buffer_result,sql_cache,"
    "sql_calc_found_rows,sql_no_cache,sql_small_result,sql_thread,sqlexception,sqlstate,"
    "sqlwarning,ssl,start,starting,status,stop,storage,straight_join,string,subject,super,"
    "suspend,table,tables,tablespace,temporary,temptable,terminated,then,to,trailing,"
    "transaction,trigger,triggers,true,type,types,uncommitted,undefined,undo,union,unique,"
    "unknown,unlock,until,update,upgrade,usage,use,use_frm,using,value,values,variables,view,"
    "warnings,when,where,while,with,work,write,xa,xor,year_month";
// The control words of stored routines. Each of the 21 is also in another MySQL list: if and
// repeat in MySQLFunctions, the other 19 in MySQLKeys. What this list adds is therefore not the
// words but a second kind for them, tkPLSQL, and a caller that merges the lists has to settle
// which kind wins. MySQL spells the branch word elseif, unlike Oracle's elsif.
const char *const MySQLPLSQL =
    "begin,call,close,continue,declare,do,else,elseif,end,exit,fetch,handler,if,iterate,leave,"
    "loop,open,repeat,return,until,while";

// ---- Oracle ------------------------------------------------------------------------------

const char *const OracleComments = "rem,rema,remar,remark";
// Column types and PL/SQL types share this list: varchar2 and number stand next to pls_integer,
// boolean, naturaln and signtype. The digit in varchar2 and nvarchar2 belongs to the word, and
// varchar has its own entry, so the shorter one is no stand-by for the longer. Two entries recur
// elsewhere under another kind: precision in OracleKeys and long in OracleSQLPlus.
const char *const OracleTypes =
    "bfile,binary_double,binary_float,binary_integer,blob,boolean,char,character,clob,date,dec,"
    "decimal,double,float,int,integer,interval,long,mlslabel,natural,naturaln,nchar,nclob,number,"
    "numeric,nvarchar2,pls_integer,positive,positiven,precision,raw,real,rowid,signtype,"
    "smallint,string,timestamp,urowid,varchar,varchar2,xmltype";
// Package names alone, without their members. In a call such as DBMS_OUTPUT.PUT_LINE only the part
// before the dot is an entry, and put_line is in none of the Oracle lists. Most names begin with
// dbms_ or utl_, but that is no test for membership: htp, htf, owa_util, owa_cookie, debug_extproc
// and standard are listed without such a prefix. Oracle is the only dialect for which wordsOf has
// a list of this kind.
const char *const OraclePackages =
    "dbms_alert,dbms_application_info,dbms_aq,dbms_aqadm,dbms_crypto,dbms_datapump,dbms_ddl,"
    "dbms_debug,dbms_describe,dbms_errlog,dbms_flashback,dbms_job,dbms_lob,dbms_lock,"
    "dbms_logmnr,dbms_metadata,dbms_mview,dbms_obfuscation_toolkit,dbms_output,dbms_pipe,"
    "dbms_profiler,dbms_random,dbms_redefinition,dbms_refresh,dbms_repair,dbms_rls,dbms_rowid,"
    "dbms_scheduler,dbms_session,dbms_shared_pool,dbms_space,dbms_sql,dbms_stats,dbms_trace,"
    "dbms_transaction,dbms_utility,dbms_xmlgen,dbms_xplan,debug_extproc,htf,htp,owa_cookie,"
    "owa_util,standard,utl_file,utl_http,utl_inaddr,utl_mail,utl_raw,utl_smtp,utl_tcp,utl_url";
// The exceptions PL/SQL names in advance, kept apart from the word exception itself, which is in
// OraclePLSQL. Some names coincide with PostgresExceptions, namely case_not_found, no_data_found
// and too_many_rows, while others differ for the same event: a division by zero is zero_divide
// here and division_by_zero there. The two lists therefore cannot stand in for each other.
const char *const OracleExceptions =
    "access_into_null,case_not_found,collection_is_null,cursor_already_open,dup_val_on_index,"
    "invalid_cursor,invalid_number,login_denied,no_data_found,not_logged_on,program_error,"
    "rowtype_mismatch,self_is_null,storage_error,subscript_beyond_count,"
    "subscript_outside_limit,sys_invalid_rowid,timeout_on_resource,too_many_rows,value_error,"
    "zero_divide";
// Several entries have more than one kind. The word ref is here, in OracleKeys and in OraclePLSQL;
// sqlcode, sqlerrm, avg, stddev, variance and mod are shared with OraclePLSQL; max, min, replace
// and set with OracleKeys; concat with OracleSQLPlus. Before a name is removed as a duplicate, it
// should be clear which kind the caller prefers, because the kind decides how the word is shown.
const char *const OracleFunctions =
    "abs,acos,add_months,ascii,asciistr,asin,atan,atan2,avg,bfilename,bin_to_num,bitand,"
    "cardinality,cast,ceil,chartorowid,chr,coalesce,collect,compose,concat,convert,corr,cos,cosh,"
    "count,covar_pop,covar_samp,cume_dist,current_date,current_timestamp,cv,dbtimezone,decode,"
    "decompose,dense_rank,depth,deref,dump,empty_blob,empty_clob,existsnode,exp,extract,"
    "extractvalue,first,first_value,floor,from_tz,greatest,group_id,grouping,grouping_id,hextoraw,"
    "initcap,instr,instrb,lag,last,last_day,last_value,lead,least,length,lengthb,ln,lnnvl,"
    "localtimestamp,log,lower,lpad,ltrim,make_ref,max,median,min,mod,months_between,nanvl,"
    "new_time,next_day,nls_charset_decl_len,nls_charset_id,nls_charset_name,nls_initcap,"
    "nls_lower,nls_upper,nlssort,ntile,nullif,numtodsinterval,numtoyminterval,nvl,nvl2,"
    "ora_hash,path,percent_rank,percentile_cont,percentile_disc,power,powermultiset,rank,"
    "ratio_to_report,rawtohex,rawtonhex,ref,reftohex,regexp_instr,regexp_replace,regexp_substr,"
    "regr_avgx,regr_avgy,regr_count,regr_intercept,regr_r2,regr_slope,regr_sxx,regr_sxy,"
    "regr_syy,remainder,replace,round,row_number,rowidtochar,rowidtonchar,rpad,rtrim,"
    "scn_to_timestamp,sessiontimezone,set,sign,sin,sinh,soundex,sqlcode,sqlerrm,sqrt,stddev,"
    "stddev_pop,stddev_samp,substr,substrb,sum,sys_connect_by_path,sys_context,sys_extract_utc,"
    "sys_guid,sys_typeid,sysdate,systimestamp,tan,tanh,timestamp_to_scn,to_binary_double,"
    "to_binary_float,to_char,to_clob,to_date,to_dsinterval,to_lob,to_multi_byte,to_nchar,"
    "to_nclob,to_number,to_single_byte,to_timestamp,to_timestamp_tz,to_yminterval,translate,"
    "treat,trim,trunc,tz_offset,uid,unistr,updatexml,upper,user,userenv,value,var_pop,var_samp,"
    "variance,vsize,width_bucket,xmlagg,xmlcolattval,xmlconcat,xmlelement,xmlforest,xmlsequence,"
    "xmltransform";
// Besides the words of SQL statements this list has the limits of user profiles, such as
// password_life_time, sessions_per_user and failed_login_attempts, and the pseudocolumn rownum.
// The words if, else, end and when are in OraclePLSQL as well, whereas then is only here and case
// and loop are only there. A block with an if statement thus takes its words from both lists, and
// neither is complete without the other.
const char *const OracleKeys =
    "access,account,activate,add,admin,advise,after,all,all_rows,allocate,alter,analyze,and,any,"
    "archive,archivelog,array,as,asc,at,audit,authenticated,authorization,autoextend,automatic,"
    "backup,become,before,begin,between,bitmap,block,body,by,cache,cache_instances,cancel,"
    "cascade,cast,cfile,chained,change,char_cs,check,checkpoint,choose,chunk,clear,cluster,"
    "column,columns,comment,commit,compatibility,compile,complete,composite_limit,compress,"
    "compute,connect,connect_time,constraint,constraints,contents,continue,controlfile,cost,"
    "cpu_per_call,cpu_per_session,create,current,current_schema,current_user,cursor,cycle,"
    "dangling,database,datafile,datafiles,dba,deallocate,debug,declare,default,deferrable,"
    "deferred,degree,delete,deref,desc,directory,disable,disconnect,dismount,distinct,"
    "distributed,dml,drop,dump,each,else,enable,end,enforce,entry,escape,estimate,events,"
    "except,exceptions,exchange,excluding,exclusive,execute,exists,expire,explain,extent,"
    "extents,externally,failed_login_attempts,false,fast,file,first_rows,flagger,flush,for,"
    "force,foreign,freelist,freelists,from,full,function,global,global_name,globally,grant,"
    "group,groups,hash,hashkeys,having,header,heap,identified,idgenerators,idle_time,if,"
    "immediate,in,including,increment,index,indexed,indexes,indicator,ind_partition,initial,"
    "initially,initrans,insert,instance,instances,instead,intermediate,intersect,into,is,"
    "isolation,isolation_level,keep,key,kill,label,layer,less,level,library,like,limit,link,list,"
    "lob,local,lock,locked,log,logfile,logging,logical_reads_per_call,"
    "logical_reads_per_session,managed,master,max,maxarchlogs,maxdatafiles,maxextents,"
    "maxinstances,maxlogfiles,maxloghistory,maxlogmembers,maxsize,maxtrans,maxvalue,member,"
    "merge,min,minextents,minimum,minus,minvalue,mode,modify,mount,move,multiset,national,nested,"
    "network,new,next,noarchivelog,noaudit,nocache,nocompress,nocycle,noforce,nologging,"
    "nomaxvalue,nominvalue,none,noorder,nooverride,noparallel,noresetlogs,noreverse,normal,"
    "nosort,not,nothing,nowait,null,object,objno,objno_reuse,of,off,offline,oid,oidindex,old,on,"
    "online,only,opcode,open,optimal,optimizer_goal,option,or,order,organization,overflow,own,"
    "package,parallel,partition,password,password_grace_time,password_life_time,"
    "password_lock_time,password_reuse_max,password_reuse_time,password_verify_function,"
    "pctfree,pctincrease,pctthreshold,pctused,pctversion,percent,permanent,plan,plsql_debug,"
    "post_transaction,prebuilt,precision,primary,prior,private,private_sga,privilege,"
    "privileges,procedure,profile,public,purge,queue,quota,range,rba,read,reads,rebuild,recover,"
    "recoverable,recovery,ref,references,referencing,refresh,rename,replace,reset,resetlogs,"
    "resize,resource,restricted,return,returning,reuse,reverse,revoke,role,roles,rollback,row,"
    "rowlabel,rownum,rows,rule,sample,savepoint,scan_instances,schema,scn,scope,sd_all,"
    "sd_inhibit,sd_show,segment,seg_block,seg_file,select,sequence,serializable,session,"
    "session_cached_cursors,sessions_per_user,set,share,shared,shared_pool,shrink,size,skip,"
    "skip_unusable_indexes,snapshot,some,sort,split,sql_trace,standby,start,"
    "statement_id,statistics,stop,storage,store,structure,successful,switch,synonym,sysdba,"
    "sysoper,system,table,tables,tablespace,tablespace_no,tabno,temporary,than,the,then,thread,"
    "time,to,toplevel,trace,tracing,transaction,transitional,trigger,triggers,true,truncate,tx,"
    "type,ub2,uba,under,unarchived,union,unique,unlimited,unlock,unrecoverable,until,unusable,"
    "unused,updatable,update,usage,use,using,validate,validation,values,view,when,whenever,"
    "where,with,without,work,write,xid";
const char *const OraclePLSQL =
    "abort,accept,array,arraylen,assert,assign,at,authid,avg,base_table,begin,body,bulk,"
    "bulk_rowcount,case,char_base,close,cluster,clusters,colauth,collect,columns,commit,"
    "constant,crash,current,currval,cursor,database,data_base,dba,debugoff,debugon,declare,"
    "definition,delay,delta,digits,dispose,do,else,elsif,end,entry,exception,exception_init,"
    "exit,extends,fetch,forall,form,found,function,generic,goto,if,indicator,interface,isopen,"
    "java,language,limited,loop,mod,nextval,notfound,nocopy,number_base,open,out,package,"
    "partition,pipe,pipelined,pragma,private,procedure,raise,range,record,ref,release,remr,"
    "restrict_references,return,reverse,rowcount,rowtype,run,savepoint,schema,separate,serially_reusable,"
    "space,sql,sqlcode,sqlerrm,stddev,subtype,tabauth,tabauth,task,terminate,type,variance,"
    "view,views,when,while,xor";
// Two alphabetical runs follow each other: the commands of SQL*Plus from append to whenever, then
// the settings its SET command takes, from arraysize to wrap. A new word goes into the run it
// belongs to; the order has no effect in this file, which returns the string as it is. Common
// words such as column, connect, start, execute, null and escape are in OracleKeys too, so their
// meaning depends on where they stand in a script, which a word list cannot express.
const char *const OracleSQLPlus =
    "append,archive,attribute,break,btitle,change,clear,column,compute,connect,copy,define,del,"
    "describe,disconnect,edit,execute,exit,get,help,host,input,list,password,pause,print,prompt,"
    "quit,recover,repfooter,repheader,run,save,show,shutdown,spool,start,startup,store,timing,"
    "ttitle,undefine,variable,whenever,arraysize,autocommit,autoprint,autorecovery,autotrace,"
    "blockterminator,cmdsep,colsep,concat,copycommit,copytypecheck,echo,editfile,embedded,"
    "escape,feedback,flagger,flush,heading,headsep,instance,linesize,loboffset,logsource,long,"
    "longchunksize,markup,newpage,null,numformat,numwidth,pagesize,recsep,recsepchar,"
    "serveroutput,shiftinout,sqlblanklines,sqlcase,sqlcontinue,sqlnumber,sqlpluscompatibility,"
    "sqlprefix,sqlprompt,sqlterminator,suffix,tab,termout,trimout,trimspool,underline,verify,"
    "wrap";

// ---- Sybase ------------------------------------------------------------------------------

const char *const SybaseKeys =
    "add,all,alter,and,any,arith_overflow,as,asc,at,authorization,avg,begin,between,break,browse,"
    "bulk,by,cascade,case,char_convert,check,checkpoint,close,clustered,coalesce,commit,compute,"
    "confirm,connect,constraint,continue,controlrow,convert,count,create,current,cursor,"
    "database,dbcc,deallocate,declare,default,delete,desc,deterministic,disk,distinct,double,"
    "drop,dummy,dump,else,end,endtran,errlvl,errordata,errorexit,escape,except,exclusive,exec,"
    "execute,exists,exit,exp_row_size,external,fetch,fillfactor,for,foreign,from,func,function,"
    "goto,grant,group,having,holdlock,identity,identity_gap,identity_insert,identity_start,if,in,"
    "index,inout,insert,install,intersect,into,is,isolation,jar,join,key,kill,level,like,"
    "lineno,load,lock,max,max_rows_per_page,min,mirror,mirrorexit,modify,national,new,noholdlock,"
    "nonclustered,not,null,nullif,numeric_truncation,of,off,offsets,on,once,online,only,open,"
    "option,or,order,out,output,over,partition,perm,permanent,plan,prepare,primary,print,"
    "privileges,proc,procedure,processexit,proxy_table,public,quiesce,raiserror,read,readpast,"
    "readtext,reconfigure,references,remove,reorg,replace,replication,reservepagegap,return,"
    "returns,revoke,role,rollback,rowcount,rows,rule,save,schema,select,set,setuser,shared,"
    "shutdown,some,statistics,stringsize,stripe,sum,syb_identity,syb_restree,syb_terminate,"
    "table,temp,temporary,textsize,to,tran,transaction,trigger,truncate,tsequal,union,unique,"
    "unpartition,update,use,user,user_option,using,values,varying,view,waitfor,when,where,while,"
    "with,work,writetext";

// ---- Ingres ------------------------------------------------------------------------------

const char *const IngresTypes =
    "byte,c,char,character,date,decimal,float,float4,float8,int,int1,int2,int4,integer,"
    "integer1,integer2,integer4,long,money,object_key,smallint,table_key,text,varbyte,varchar,"
    "vchar";
// Ingres converts a value by calling a function named after the target type, which is why 17 names
// here are also in IngresTypes, among them char, date, decimal, float4, int2, money and varchar.
// Types without an entry here are, for instance, integer, smallint and float. The aggregates avg,
// count, max, min and sum are repeated in IngresKeys, as are any, left, right and user.
const char *const IngresFunctions =
    "abs,any,atan,avg,bit_add,bit_and,bit_not,bit_or,bit_xor,byte,c,char,charextract,concat,cos,"
    "count,date,date_gmt,date_part,date_trunc,dba,decimal,dow,exp,float4,float8,hex,ifnull,"
    "int1,int2,int4,interval,left,length,locate,log,lowercase,max,min,mod,money,object_key,"
    "pad,power,random,randomf,right,shift,sin,size,soundex,sqrt,squeeze,sum,table_key,text,trim,"
    "uppercase,user,username,varbyte,varchar,vchar";
// Three vocabularies are mixed in this list: SQL, the older query language QUEL with retrieve,
// append and range, and the forms statements such as getform, menuitem and scrolldown. The
// aggregates avgu, countu and sumu are separate words beside avg, count and sum. Statements
// written with an underscore, such as set_frs and inquire_ingres, are single entries, and set is
// listed in addition because it also stands alone.
const char *const IngresKeys =
    "abort,activate,add,addform,after,all,alter,and,any,append,array,as,asc,at,authorization,"
    "avg,avgu,before,begin,between,breakdisplay,by,byref,call,callframe,callproc,cascade,check,"
    "clear,clearrow,close,column,command,comment,commit,connect,constraint,continue,copy,"
    "copy_from,copy_into,count,countu,create,current,current_user,cursor,datahandler,declare,"
    "default,define,delete,deleterow,desc,describe,descriptor,destroy,direct,disable,"
    "disconnect,display,distinct,distribute,do,down,drop,else,elseif,enable,end,endata,enddata,"
    "enddisplay,endfor,endforms,endif,endloop,endrepeat,endretrieve,endselect,endwhile,escape,"
    "execute,exists,exit,fetch,field,finalize,for,foreign,formdata,forminit,forms,from,full,"
    "get,getform,getoper,getrow,global,goto,grant,granted,group,having,help,help_forms,"
    "help_frs,helpfile,identified,if,iimessage,iiprintf,iiprompt,iistatement,immediate,import,"
    "in,include,index,indicator,ingres,initialize,initialize,inittable,inner,inquire_equel,"
    "inquire_frs,inquire_ingres,insert,insertrow,integrity,intersect,into,is,join,key,left,"
    "like,loadtable,local,max,menuitem,message,min,mode,modify,module,move,natural,next,noecho,"
    "not,notrim,null,of,on,open,option,or,order,out,outer,param,permit,prepare,preserve,primary,"
    "print,printscreen,privileges,procedure,prompt,public,purgetable,putform,putoper,putrow,"
    "qualification,raise,range,read,redisplay,references,referencing,register,relocate,remove,"
    "rename,repeat,repeated,replace,replicate,restrict,resume,retrieve,return,revoke,right,role,"
    "rollback,row,rows,run,save,savepoint,schema,screen,scroll,scrolldown,scrollup,section,"
    "select,session,session_user,set,set_4gl,set_equel,set_frs,set_ingres,setof,some,sleep,sql,"
    "stop,submenu,sum,sumu,system,system_maintained,system_user,table,tabledata,temporary,then,"
    "to,type,union,unique,unloadtable,until,up,update,user,using,validate,validrow,values,view,"
    "when,whenever,where,while,with,work";

// ---- Postgres ----------------------------------------------------------------------------

const char *const PostgresTypes =
    "abstime,aclitem,bigint,bigserial,bit,bool,boolean,box,bpchar,bytea,char,character,cid,cidr,"
    "circle,date,decimal,double,float4,float8,inet,int,int2,int2vector,int4,int8,integer,"
    "interval,line,lseg,macaddr,money,name,numeric,oid,oidvector,path,point,polygon,precision,"
    "real,refcursor,regclass,regoper,regoperator,regproc,regprocedure,regtype,reltime,serial,"
    "serial4,serial8,smallint,smgr,text,tid,time,timestamp,timestamptz,timetz,tinterval,tsquery,"
    "tsvector,uuid,varbit,varchar,varying,xid,xml";
// Condition names as PL/pgSQL handlers write them. They are not all failures:
// successful_completion and warning are among them, and no_data stands beside no_data_found as a
// different name. Each is one word to the scanner however many underscores it has, so syntax_error
// and syntax_error_or_access_rule_violation are two independent entries. A scanner that compared
// only the beginning of a word would confuse them.
const char *const PostgresExceptions =
    "active_sql_transaction,admin_shutdown,ambiguous_alias,ambiguous_column,ambiguous_function,"
    "ambiguous_parameter,array_subscript_error,bad_copy_file_format,cannot_coerce,"
    "cannot_connect_now,cardinality_violation,case_not_found,character_not_in_repertoire,"
    "check_violation,config_file_error,connection_does_not_exist,connection_exception,"
    "connection_failure,crash_shutdown,data_corrupted,data_exception,database_dropped,"
    "datatype_mismatch,datetime_field_overflow,deadlock_detected,dependent_objects_still_exist,"
    "disk_full,division_by_zero,duplicate_alias,duplicate_column,duplicate_cursor,"
    "duplicate_database,duplicate_function,duplicate_object,duplicate_schema,duplicate_table,"
    "error_in_assignment,escape_character_conflict,external_routine_exception,feature_not_supported,"
    "foreign_key_violation,grouping_error,in_failed_sql_transaction,index_corrupted,"
    "indeterminate_datatype,insufficient_privilege,insufficient_resources,integrity_constraint_violation,"
    "internal_error,invalid_authorization_specification,invalid_binary_representation,"
    "invalid_catalog_name,invalid_column_definition,invalid_column_reference,invalid_cursor_name,"
    "invalid_cursor_state,invalid_database_definition,invalid_datetime_format,"
    "invalid_escape_character,invalid_escape_sequence,invalid_foreign_key,invalid_function_definition,"
    "invalid_grantor,invalid_name,invalid_parameter_value,invalid_password,invalid_schema_name,"
    "invalid_sql_statement_name,invalid_table_definition,invalid_text_representation,"
    "invalid_transaction_state,io_error,locator_exception,lock_not_available,no_data,no_data_found,"
    "not_null_violation,null_value_not_allowed,numeric_value_out_of_range,object_in_use,"
    "object_not_in_prerequisite_state,operator_intervention,out_of_memory,plpgsql_error,"
    "program_limit_exceeded,protocol_violation,query_canceled,raise_exception,read_only_sql_transaction,"
    "restrict_violation,savepoint_exception,serialization_failure,statement_too_complex,"
    "string_data_right_truncation,substring_error,successful_completion,syntax_error,"
    "syntax_error_or_access_rule_violation,system_error,too_many_columns,too_many_connections,"
    "too_many_rows,transaction_rollback,trim_error,undefined_column,undefined_file,"
    "undefined_function,undefined_object,undefined_parameter,undefined_table,unique_violation,"
    "unterminated_c_string,untranslatable_character,warning,windowing_error,"
    "with_check_option_violation,wrong_object_type,zero_length_character_string";
// The words for the current moment and place are split between two lists: current_date,
// current_time, current_timestamp and current_schema are functions here, while current_user and
// current_role are in PostgresKeys. On the other hand user and session_user are here and not
// there. The names family, replace and version are in both lists. System functions keep their pg_
// prefix as part of the entry.
const char *const PostgresFunctions =
    "abbrev,abs,age,area,array_append,array_cat,array_dims,array_lower,array_prepend,"
    "array_to_string,array_upper,ascii,avg,bit_and,bit_length,bit_or,bool_and,bool_or,"
    "broadcast,btrim,cbrt,ceil,ceiling,center,char_length,character_length,chr,clock_timestamp,"
    "coalesce,col_description,convert,cos,cot,count,current_database,current_date,"
    "current_schema,current_schemas,current_setting,current_time,current_timestamp,currval,"
    "date_part,date_trunc,decode,degrees,diameter,encode,every,exp,extract,family,floor,"
    "format_type,generate_series,get_bit,get_byte,greatest,has_database_privilege,"
    "has_function_privilege,has_language_privilege,has_schema_privilege,has_table_privilege,"
    "height,host,hostmask,initcap,isclosed,isfinite,isopen,justify_days,justify_hours,"
    "justify_interval,lastval,least,length,ln,localtime,localtimestamp,log,lower,lpad,ltrim,"
    "masklen,max,md5,min,mod,netmask,network,nextval,now,npoints,nullif,obj_description,"
    "octet_length,overlay,pclose,pg_backend_pid,pg_cancel_backend,pg_client_encoding,"
    "pg_column_size,pg_database_size,pg_get_constraintdef,pg_get_expr,pg_get_indexdef,"
    "pg_get_ruledef,pg_get_serial_sequence,pg_get_triggerdef,pg_get_userbyid,pg_get_viewdef,"
    "pg_relation_size,pg_sleep,pg_tablespace_size,pg_total_relation_size,pi,popen,position,"
    "power,quote_ident,quote_literal,radians,radius,random,regexp_replace,repeat,replace,round,"
    "rpad,rtrim,session_user,set_bit,set_byte,set_config,setseed,setval,sign,sin,split_part,sqrt,"
    "statement_timestamp,stddev,stddev_pop,stddev_samp,string_to_array,strpos,substr,substring,"
    "sum,tan,timeofday,to_ascii,to_char,to_date,to_hex,to_number,to_timestamp,"
    "transaction_timestamp,translate,trim,trunc,upper,user,var_pop,var_samp,variance,version,"
    "width,width_bucket";
// Role options appear in pairs of whole words, such as createdb and nocreatedb, login and nologin,
// superuser and nosuperuser; the negative form is never derived from the positive one, so a new
// option needs two entries. For the same reason isnull and notnull are listed beside is, not and
// null, and analyse beside analyze. The word name is in PostgresTypes as well, where it is a type
// of the system catalogs.
const char *const PostgresKeys =
    "abort,absolute,access,action,add,admin,after,aggregate,all,also,alter,always,analyse,"
    "analyze,and,any,array,as,asc,assertion,assignment,asymmetric,at,authorization,backward,"
    "before,begin,between,binary,both,by,cache,called,cascade,cascaded,case,cast,chain,"
    "characteristics,check,checkpoint,class,close,cluster,collate,column,comment,commit,"
    "committed,concurrently,configuration,connection,constraint,constraints,content,"
    "continue,conversion,copy,cost,createdb,createrole,createuser,create,cross,csv,current,"
    "current_role,current_user,cursor,cycle,database,day,deallocate,declare,default,defaults,"
    "deferrable,deferred,definer,delete,delimiter,delimiters,desc,dictionary,disable,discard,"
    "distinct,do,document,domain,drop,each,else,enable,encoding,encrypted,end,enum,escape,"
    "except,excluding,exclusive,execute,exists,explain,external,false,family,fetch,first,for,"
    "force,foreign,forward,freeze,from,full,function,global,grant,granted,group,handler,having,"
    "header,hold,hour,identity,if,ilike,immediate,immutable,implicit,in,including,increment,"
    "index,indexes,inherit,inherits,initially,inner,inout,input,insensitive,insert,instead,"
    "intersect,into,invoker,is,isnull,isolation,join,key,lancompiler,language,large,last,"
    "leading,left,level,like,limit,listen,load,local,location,lock,login,mapping,match,maxvalue,"
    "minute,minvalue,mode,month,move,name,names,national,natural,new,next,no,nocreatedb,"
    "nocreaterole,nocreateuser,noinherit,nologin,none,nosuperuser,not,nothing,notify,notnull,"
    "nowait,null,nulls,object,of,offset,oids,old,on,only,operator,option,or,order,out,outer,"
    "overlaps,owned,owner,parser,partial,password,placing,plans,prepare,prepared,preserve,"
    "primary,prior,privileges,procedural,procedure,quote,read,reassign,recheck,references,"
    "reindex,relative,release,rename,repeatable,replace,replica,reset,restart,restrict,"
    "returning,returns,revoke,right,role,rollback,row,rows,rule,savepoint,schema,scroll,search,"
    "second,security,select,sequence,serializable,session,set,setof,share,show,similar,simple,"
    "some,stable,standalone,start,statement,statistics,stdin,stdout,storage,strict,strip,"
    "superuser,symmetric,sysid,system,table,tablespace,temp,template,temporary,then,to,trailing,"
    "transaction,treat,trigger,true,truncate,trusted,type,uncommitted,unencrypted,union,unique,"
    "unknown,unlisten,until,update,using,vacuum,valid,validator,value,values,variadic,verbose,"
    "version,view,volatile,when,where,whitespace,with,without,work,write,year,yes,zone";

// ---- Nexus -------------------------------------------------------------------------------

const char *const NexusTypes =
    "autoinc,bigint,blob,bool,boolean,byte,bytearray,char,character,clob,date,datetime,decimal,"
    "double,extended,float,graphic,guid,image,int,integer,largeint,longint,memo,money,nchar,"
    "nclob,numeric,nvarchar,precision,real,recrev,shortint,smallint,time,timestamp,tinyint,"
    "varchar,word";
// The words left and right come from here only, as NexusKeys has neither, so they carry the
// function kind in a join too. The word case is in both lists. Of the names for the user,
// current_user is a function here, while session_user and system_user are listed as keys. The
// entries newguid and lastautoinc have no counterpart in the other dialects' function lists.
const char *const NexusFunctions =
    "abs,acos,asin,atan,atan2,avg,bit_length,case,cast,ceiling,char_length,character_length,"
    "coalesce,cos,cot,count,current_date,current_time,current_timestamp,current_user,degrees,"
    "exp,extract,floor,ifnull,lastautoinc,left,length,log,log10,lower,max,min,mod,newguid,"
    "nullif,octet_length,pi,position,power,radians,rand,right,round,sign,sin,sqrt,substring,"
    "sum,tan,trim,upper";
// Close to StandardKeys in content but written out in full, since no list refers to another: a
// word added there does not show up for this dialect. The word top is here and not in
// StandardKeys, as an example of the difference. Type names kept in NexusTypes, such as integer
// and varchar, are left out here, unlike in the standard list, which has to carry them as keys.
const char *const NexusKeys =
    "absolute,action,add,all,allocate,alter,and,any,are,as,asc,assertion,at,authorization,"
    "begin,between,bit,both,by,cascade,cascaded,case,catalog,check,close,collate,collation,"
    "column,commit,connect,connection,constraint,constraints,continue,convert,corresponding,"
    "create,cross,current,cursor,deallocate,declare,default,deferrable,deferred,delete,desc,"
    "describe,descriptor,diagnostics,disconnect,distinct,domain,drop,else,end,escape,except,"
    "exception,exec,execute,exists,external,false,fetch,first,for,foreign,found,from,full,get,"
    "global,go,goto,grant,group,having,identity,immediate,in,index,indicator,initially,inner,"
    "input,insensitive,insert,intersect,interval,into,is,isolation,join,key,language,last,"
    "leading,level,like,local,match,minute,module,month,names,national,natural,next,no,not,"
    "null,of,on,only,open,option,or,order,outer,output,overlaps,pad,partial,prepare,preserve,"
    "primary,prior,privileges,procedure,public,read,references,relative,restrict,revoke,rollback,"
    "rows,schema,scroll,second,section,select,session,session_user,set,size,some,space,sql,"
    "sqlcode,sqlerror,sqlstate,start,system_user,table,temporary,then,timezone_hour,"
    "timezone_minute,to,top,trailing,transaction,translate,translation,true,union,unique,"
    "unknown,update,usage,user,using,value,values,varying,view,when,whenever,where,with,work,"
    "write,year,zone";

// ---- Sample texts ------------------------------------------------------------------------

const char *const AnsiSample =
    "-- ANSI SQL sample source\r\nSELECT *\r\nFROM planets\r\nWHERE diameter < 13000\r\n  AND name <> 'Earth'";

// The first statement changes the terminator to !!, so that the semicolons inside the procedure
// body do not end CREATE PROCEDURE; END !! does. The last line sets the semicolon back and is
// itself ended by !!, the terminator in force at that point. Dropping either SET TERM line would
// make the script unusable in isql. Line ends are written as \r\n throughout, as in the other
// samples.
const char *const InterbaseSample =
    "/* InterBase sample source */\r\nSET TERM !! ;\r\n\r\nCREATE PROCEDURE HelloWorld\r\n"
    "RETURNS (Greeting VARCHAR(20)) AS\r\nBEGIN\r\n  Greeting = 'Hello World';\r\n  SUSPEND;\r\n"
    "END !!\r\n\r\nSET TERM ; !!";
// Serves both SQL Server dialects, which works because its types, INT and VARCHAR, are in both
// type lists. The text brings together a block comment, a variable, names in brackets, a number
// and a string. @Count and COUNT stand side by side, showing that the sign makes a variable of a
// word that is otherwise in MSSQLFunctions; DECLARE and PRINT come from MSSQLKeys.
const char *const MSSQLSample =
    "/* SQL Server sample source */\r\nDECLARE @Count INT\r\nSELECT @Count = COUNT(*)\r\n"
    "FROM [Orders]\r\nWHERE [Amount] > 100\r\nPRINT 'Orders: ' + CAST(@Count AS VARCHAR(10))";
const char *const MySQLSample =
    "# MySQL sample source\r\nSELECT `name`, COUNT(*) AS total\r\nFROM planets\r\n"
    "WHERE moons > 0 /*!40000 AND discovered IS NOT NULL */\r\nGROUP BY `name`";
// Touches six of the eight Oracle lists: REM is a comment word, VARCHAR2 a type, ROWNUM a key,
// DBMS_OUTPUT a package, NO_DATA_FOUND an exception and BEGIN a word of PL/SQL. The slash alone on
// the last line is what makes SQL*Plus run the block, because the semicolons within it end only
// the inner statements. REM has to open its line, being a SQL*Plus command and no part of SQL.
const char *const OracleSample =
    "REM Oracle sample source\r\nDECLARE\r\n  v_name VARCHAR2(30);\r\nBEGIN\r\n"
    "  SELECT name INTO v_name FROM planets WHERE ROWNUM = 1;\r\n"
    "  DBMS_OUTPUT.PUT_LINE('Planet: ' || v_name);\r\nEXCEPTION\r\n"
    "  WHEN NO_DATA_FOUND THEN NULL;\r\nEND;\r\n/";
// HOLDLOCK and COMPUTE, the two words that set this text apart from the ANSI sample, are entries
// of SybaseKeys, and so is AVG, as this dialect has its aggregates in the key list.
const char *const SybaseSample =
    "/* Sybase sample source */\r\nSELECT name, diameter\r\nFROM planets HOLDLOCK\r\n"
    "WHERE diameter < 13000\r\nCOMPUTE AVG(diameter)";
// The doubled backslash is one character in the text, which thus ends in \g, the go command of the
// Ingres terminal monitor. It follows the string directly, so a scanner shown this sample meets it
// without a blank in front. The comparison is written != here and <> in the ANSI sample.
const char *const IngresSample =
    "/* Ingres sample source */\r\nSELECT name, diameter\r\nFROM planets\r\n"
    "WHERE diameter < 13000\r\n  AND name != 'Earth'\\g";

// Finds a list in two steps, first by dialect and then by kind, both given as the enumerators of
// TVmxSynSQLSyn converted to int. Every path returns a literal, so the result is never null and
// stays valid for the whole run; nobody has to free it. A kind or dialect without a list ends in a
// default branch rather than in an error, which means a forgotten case for a new dialect goes
// unnoticed until its words are missed.
const char *wordsOf(int dialect, int kind)
{
    switch (dialect) {
    case Syn::sqlStandard:
        // The standard dialect has the key list only. It therefore includes what other dialects
        // keep apart: integer and varchar are in StandardKeys along with functions such as upper
        // and substring, and all of them come out under tkKey.
        return kind == Syn::tkKey ? StandardKeys : "";
    case Syn::sqlInterbase6:
        switch (kind) {
        case Syn::tkDatatype: return InterbaseTypes;
        case Syn::tkFunction: return InterbaseFunctions;
        case Syn::tkKey: return InterbaseKeys;
        default: return "";
        }
    case Syn::sqlMSSQL7:
    // Both SQL Server dialects run through the same inner switch, so functions and keys entered
    // once count for both.
    case Syn::sqlMSSQL2K:
        switch (kind) {
        // The single point where the two differ. Asked for types, sqlMSSQL7 yields the list
        // starting with binary, and sqlMSSQL2K the one starting with bigint.
        case Syn::tkDatatype: return dialect == Syn::sqlMSSQL7 ? MSSQL7Types : MSSQL2KTypes;
        case Syn::tkFunction: return MSSQLFunctions;
        case Syn::tkKey: return MSSQLKeys;
        default: return "";
        }
    case Syn::sqlMySQL:
        switch (kind) {
        // This list is wider than its kind suggests: besides column types it has storage engines
        // such as innodb and myisam and the index kinds btree, hash and rtree.
        case Syn::tkDatatype: return MySQLTypes;
        case Syn::tkFunction: return MySQLFunctions;
        case Syn::tkKey: return MySQLKeys;
        // Apart from Oracle, MySQL is the only dialect here that answers to tkPLSQL. A Postgres
        // script gets no separate list for its procedural words.
        case Syn::tkPLSQL: return MySQLPLSQL;
        default: return "";
        }
    // The dialect with the most kinds, eight in all. Three of them, tkComment, tkDefaultPackage
    // and tkSQLPlus, are answered for no other dialect, so a caller that asks for every kind in
    // turn gets something for these only from Oracle.
    case Syn::sqlOracle:
        switch (kind) {
        // Here a comment kind has words: rem, rema, remar and remark are the spellings SQL*Plus
        // accepts for its comment command. Each abbreviation is an entry, because the list is
        // meant for whole words. The double dash and the block comment are no words and have to be
        // known to the scanner itself.
        case Syn::tkComment: return OracleComments;
        case Syn::tkDatatype: return OracleTypes;
        case Syn::tkDefaultPackage: return OraclePackages;
        case Syn::tkException: return OracleExceptions;
        case Syn::tkFunction: return OracleFunctions;
        case Syn::tkKey: return OracleKeys;
        case Syn::tkPLSQL: return OraclePLSQL;
        case Syn::tkSQLPlus: return OracleSQLPlus;
        default: return "";
        }
    case Syn::sqlSybase:
        // As with the standard dialect, aggregates and conversions such as avg, count, sum,
        // convert and coalesce are part of the key list, so no word of Sybase is ever handed out
        // as a function.
        return kind == Syn::tkKey ? SybaseKeys : "";
    case Syn::sqlIngres:
        switch (kind) {
        case Syn::tkDatatype: return IngresTypes;
        case Syn::tkFunction: return IngresFunctions;
        // Where a name is in more than one of the three Ingres lists, as char is in types and
        // functions, each request returns it again; nothing is filtered between the kinds.
        case Syn::tkKey: return IngresKeys;
        default: return "";
        }
    case Syn::sqlPostgres:
        switch (kind) {
        case Syn::tkDatatype: return PostgresTypes;
        // Postgres shares this kind with Oracle alone. For the remaining dialects tkException
        // reaches a default branch.
        case Syn::tkException: return PostgresExceptions;
        case Syn::tkFunction: return PostgresFunctions;
        case Syn::tkKey: return PostgresKeys;
        default: return "";
        }
    case Syn::sqlNexus:
        switch (kind) {
        case Syn::tkDatatype: return NexusTypes;
        case Syn::tkFunction: return NexusFunctions;
        // Nexus has the same three kinds as InterBase, SQL Server and Ingres, so a change in how
        // those are handled applies to it in the same way.
        case Syn::tkKey: return NexusKeys;
        default: return "";
        }
    case Syn::sqlSQLite:
        switch (kind) {
        // These four names are written in capitals, unlike the other lists, and are returned as
        // they stand. A caller comparing them with lower-case words has to ignore case or convert
        // them first.
        case Syn::tkDatatype: return SQLiteTypes;
        case Syn::tkFunction: return SQLiteFunctions;
        default: return "";
        }
    // Reached by a number that belongs to none of the dialects above. The parameter is an int, so
    // the compiler does not limit it to valid enumerators.
    default:
        return "";
    }
}

} // namespace

// The entry point for other files, since wordsOf and the lists have internal linkage. For
// sqlMSSQL2K and tkDatatype the outer switch selects the SQL Server branch, the inner one the
// types, and the caller receives MSSQL2KTypes itself and no copy. A caller that needs the words of
// a dialect has to ask once for each kind and split every answer at the commas.
const char *SQLDialectWords(int dialect, int tokenKind)
{
    return wordsOf(dialect, tokenKind);
}

// Independent of the word lists: a dialect can have a sample without a list for each kind that
// occurs in it, and the other way round. The text has several lines parted by \r\n and no line end
// after the last one, so a caller that splits at \n alone is left with a \r at the end of the
// lines.
const char *SQLDialectSample(int dialect)
{
    switch (dialect) {
    case Syn::sqlStandard:
    case Syn::sqlPostgres:
    // Three dialects share the ANSI text, which keeps to a plain SELECT with a line comment, a
    // number and a string and so is valid in each of them. Giving one of the three a sample of its
    // own means taking its case out of this group.
    case Syn::sqlSQLite: return AnsiSample;
    case Syn::sqlInterbase6: return InterbaseSample;
    case Syn::sqlMSSQL7:
    // Grouped like the words, with the difference that no distinction follows: both versions get
    // the identical text.
    case Syn::sqlMSSQL2K: return MSSQLSample;
    case Syn::sqlMySQL: return MySQLSample;
    case Syn::sqlOracle: return OracleSample;
    case Syn::sqlSybase: return SybaseSample;
    case Syn::sqlIngres: return IngresSample;
    // sqlNexus has no case above and ends here together with unknown numbers. As in wordsOf, the
    // pointer returned is not null, so a caller may build a string from it without testing it
    // first.
    default: return "";
    }
}

} // namespace vmx
