// The text of the help chapters.

import type { ReactNode } from 'react';
import type { HelpChapterId } from '../../catalogues/helpChapters';
import { AmberBox, Block, BlueBox, Bullets, ChapterHeading, GreyBox, Intro, Rule, SampleBox, Term } from './blocks';

function Modes() {
  return (
    <>
      <div>
        <ChapterHeading>Backup for a Single Account (One-to-One)</ChapterHeading>
        <Intro>
          The <Term>One-to-One Mode</Term> is a <Term>Custom Tailored</Term> backup for one account: you keep total
          control over every item that is saved.
        </Intro>
      </div>
      <Block title="Total Control & Precision" feature>
        <p className="mb-2">
          Look inside the account before you start: every folder, sub-folder and message is there to see.
        </p>
        <Bullets>
          <li>
            <Term>Selective Saving:</Term> save only what you need, for example only the &quot;Inbox&quot; of the last 2
            years, or only the &quot;Sent&quot; items.
          </li>
          <li>
            <Term>Detailed View:</Term> read a message first to make sure it is the right one.
          </li>
        </Bullets>
      </Block>
      <GreyBox>
        <p className="mb-2 font-bold uppercase text-slate-900 dark:text-white">How the Process Flows:</p>
        <p className="text-xs leading-relaxed">
          <Term>1. Connect:</Term> link your account with its login details.
          <br />
          <Term>2. Browse:</Term> the tool scans the account and lists all its folders.
          <br />
          <Term>3. Pick &amp; Choose:</Term> tick the folders you want to keep.
          <br />
          <Term>4. Start:</Term> click the backup button and watch your mail being saved.
        </p>
      </GreyBox>
      <Block title="Why Choose This Over Batch Mode?">
        <p>
          <Term>Batch Mode</Term> is built for speed and for many accounts at once. <Term>One-to-One Mode</Term> is
          built for detail in a single account, such as organising folders or filtering out junk mail by hand.
        </p>
      </Block>
      <Rule />
      <Block title="Perfect For:">
        <Bullets>
          <li>Saving your personal Yahoo Mail to your computer.</li>
          <li>Moving emails from an old office account to your new one.</li>
          <li>Taking a backup of important legal or financial folders.</li>
        </Bullets>
      </Block>
    </>
  );
}

function Batch() {
  return (
    <>
      <div>
        <ChapterHeading>Backing Up Many Accounts (Batch Mode)</ChapterHeading>
        <Intro>
          For dozens or hundreds of accounts, <Term>Batch Mode</Term> is the best choice: give the tool a list and it
          handles everything automatically.
        </Intro>
      </div>
      <BlueBox>
        <h4 className="mb-2 text-xs font-bold uppercase text-blue-800 dark:text-blue-300">
          The &quot;Master Rule&quot; (Template)
        </h4>
        <p className="mb-2 text-xs leading-relaxed">
          A template sets the &quot;Rules&quot; once, and every account in the list follows them.
        </p>
        <Bullets>
          <li className="text-xs">
            <Term>Folder Choices:</Term> which folders, such as Inbox or Sent, are saved for everyone.
          </li>
          <li className="text-xs">
            <Term>Format Choice:</Term> everyone&apos;s mail as an Outlook file, as PDF, or moved to another account.
          </li>
          <li className="text-xs">
            <Term>Saving Time:</Term> no need to repeat the setup 100 times.
          </li>
        </Bullets>
      </BlueBox>
      <Block title="How to Upload Your Account List">
        <p className="mb-2">
          Prepare a list in Excel and save it as a <Term>&quot;CSV file&quot;</Term>. It tells the tool which accounts
          to sign in to.
        </p>
        <SampleBox>
          {[
            'email, password, server, port',
            'user1@example-company.com, Password-1, imap.example-company.com, 993',
            'user2@example-company.com, Password-2, imap.example-company.com, 993',
            'user3@example-company.com, Password-3, imap.example-company.com, 993',
          ].join('\n')}
        </SampleBox>
        <p className="mt-2 text-[11px] text-slate-500">
          <Term>Tip:</Term> once the file is uploaded, the tool checks the information and gets ready to start.
        </p>
      </Block>
      <Block title="Step-by-Step Process:">
        <p>
          <span className="font-bold text-blue-600">Step 1:</span> create the &quot;Master Rule&quot; (Template) with
          your preferred settings.
          <br />
          <span className="font-bold text-blue-600">Step 2:</span> upload the &quot;Account List&quot; (CSV file).
          <br />
          <span className="font-bold text-blue-600">Step 3:</span> click &quot;Start Backup&quot;; the tool then goes
          through the accounts one by one.
        </p>
      </Block>
      <Rule />
      <p className="text-xs italic leading-relaxed">
        <Term>Why use this?</Term> It suits companies moving to new servers and administrators archiving many
        mailboxes at once, and the run goes on in the background while you do other work.
      </p>
    </>
  );
}

function Auth() {
  return (
    <>
      <ChapterHeading>Yahoo Mail Login &amp; Security Guide</ChapterHeading>
      <AmberBox>
        <h4 className="mb-2 text-xs font-bold uppercase text-amber-700 dark:text-amber-400">
          Important: App Passwords Requirement
        </h4>
        <p className="mb-2 text-xs leading-relaxed">
          Yahoo blocks outside tools from using your &quot;regular password&quot; when they connect directly.{' '}
          <Term>What to do:</Term> create a 16-character &quot;App Password&quot; in your Yahoo account settings:
        </p>
        <ol className="list-decimal space-y-1 pl-5 text-xs leading-relaxed">
          <li>Open your Yahoo Account security settings.</li>
          <li>Turn on 2-Step Verification if it is off.</li>
          <li>Search for &quot;App Passwords&quot; there.</li>
          <li>
            Generate a password (name it, for example, &quot;Orrivel&quot;) and use that 16-letter code in this tool
            instead of your normal password.
          </li>
        </ol>
      </AmberBox>
      <Block title="1. Standard Login (IMAP)" feature>
        <p className="mb-2">A manual setup needs two things:</p>
        <Bullets>
          <li>
            <Term>Username:</Term> your full Yahoo Mail address.
          </li>
          <li>
            <Term>Password:</Term> the generated Yahoo App Password, not your regular password.
          </li>
        </Bullets>
      </Block>
      <Block title="2. Secure Modern Login (OAuth)" feature>
        <p>
          The easiest way, wherever a &quot;Sign in with Yahoo&quot; button is shown: a browser window opens, you sign
          in directly at Yahoo, and Yahoo gives the tool a temporary &quot;secure key&quot;.{' '}
          <Term>Benefit:</Term> the tool never sees or stores your password.
        </p>
      </Block>
      <Rule />
      <Block title="Common Login Issues:">
        <Bullets>
          <li>
            <Term>Wrong Password:</Term> use an App Password, not your normal Yahoo password.
          </li>
          <li>
            <Term>IMAP Disabled:</Term> enable IMAP in the Yahoo Mail settings on the web.
          </li>
          <li>
            <Term>Connection Error:</Term> check your internet connection and that no firewall or antivirus blocks the
            application.
          </li>
        </Bullets>
      </Block>
    </>
  );
}

function Preview() {
  return (
    <>
      <div>
        <ChapterHeading>Viewing and Selecting Your Emails</ChapterHeading>
        <Intro>
          The Preview Screen is where you look through the account and decide what to save. It looks and works like an
          ordinary inbox.
        </Intro>
      </div>
      <Block title="1. Your Folder List" feature>
        <p className="mb-2">All folders are listed on the left: Inbox, Sent, Drafts and your own folders.</p>
        <Bullets>
          <li>
            <Term>Automatic Organization:</Term> the same order and hierarchy as in your real account.
          </li>
          <li>
            <Term>Picking Folders:</Term> tick the box next to a folder to include it; for only the &quot;Inbox&quot;,
            select just that one.
          </li>
        </Bullets>
      </Block>
      <Block title="2. Checking Your Emails" feature>
        <p className="mb-2">A click on a folder lists its messages in the middle, with sender, subject and date.</p>
        <Bullets>
          <li>
            <Term>Real-Life Preview:</Term> a click on a message opens a window with the full message.
          </li>
          <li>
            <Term>Checking Attachments:</Term> that window also lists the attached files.
          </li>
        </Bullets>
      </Block>
      <Block title="3. Finding Specific Emails" feature>
        <p className="mb-2">Use the &quot;Search Bar&quot; at the top:</p>
        <Bullets>
          <li>
            <Term>By Person:</Term> a name or address shows only that sender&apos;s messages.
          </li>
          <li>
            <Term>By Date:</Term> the date filter narrows the list to a month or a year.
          </li>
          <li>
            <Term>By Word:</Term> a word finds the messages that have it in the subject line.
          </li>
        </Bullets>
      </Block>
      <GreyBox>
        <p className="mb-1 text-[10px] font-bold uppercase text-slate-500">Quick Tip:</p>
        <p className="text-xs leading-relaxed">
          Nothing has to be saved whole: the &quot;Select All&quot; button takes everything, and unticking it lets you
          pick messages one by one.
        </p>
      </GreyBox>
    </>
  );
}

function Pair({ term, children }: { term: string; children: ReactNode }) {
  return (
    <p>
      <Term>{term}</Term> {children}
    </p>
  );
}

function Formats() {
  return (
    <>
      <ChapterHeading>Export &amp; Migration Options</ChapterHeading>
      <GreyBox className="rounded-lg p-4 dark:bg-slate-900/40">
        <h4 className="mb-2 text-xs font-bold uppercase text-blue-600 dark:text-blue-400">Main Backup Formats</h4>
        <div className="grid grid-cols-1 gap-3 text-xs leading-relaxed md:grid-cols-2">
          <Pair term="Outlook File (PST):">Best for Microsoft Outlook; everything in one file.</Pair>
          <Pair term="Mailbox File (MBOX):">A standard format of Thunderbird, Mac Mail and many others.</Pair>
        </div>
      </GreyBox>
      <Block title="Documents & Images">
        <div className="grid grid-cols-1 gap-2 md:grid-cols-2">
          <Pair term="PDF:">Best for legal records; every message becomes its own document.</Pair>
          <Pair term="DOC / ODT:">Word-style files that can be edited later.</Pair>
          <Pair term="PNG:">The message as a picture.</Pair>
          <Pair term="HTML / TXT:">Simple files that open in any browser or text editor.</Pair>
        </div>
      </Block>
      <Block title="Individual Message Files">
        <div className="grid grid-cols-3 gap-2 rounded bg-slate-100 p-2 dark:bg-slate-800/50">
          {[
            ['EML', 'Standard file for one single email.'],
            ['MSG', 'Outlook-style single email file.'],
            ['EMLX', 'Best for Apple Mail users.'],
          ].map(([name, text]) => (
            <div key={name} className="text-center">
              <p className="font-bold">{name}</p>
              <p className="text-[10px] leading-snug">{text}</p>
            </div>
          ))}
        </div>
      </Block>
      <Block title="Special Data">
        <Pair term="CSV / JSON:">Message details as a spreadsheet list.</Pair>
        <Pair term="ICS (Calendar):">Calendar meetings and events.</Pair>
        <Pair term="VCF (Contacts):">Your contact list as digital business cards.</Pair>
      </Block>
      <Rule />
      <div>
        <h4 className="mb-2 text-sm font-black text-blue-600 dark:text-blue-400">Transfer to Another Account</h4>
        <p className="rounded bg-blue-50 p-2 text-xs leading-relaxed dark:bg-blue-900/10">
          Mail can move directly from one provider (such as Yahoo Mail) to another (such as Office 365). The tool
          uploads it keeping the &quot;Read/Unread status&quot;, the &quot;Original Dates&quot; and the
          &quot;Folders&quot;. Everything runs on your computer, so your login details stay safe.
        </p>
      </div>
    </>
  );
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section>
      <h4 className="mb-2 flex items-center gap-2 text-xs font-black uppercase text-blue-600 dark:text-blue-400">
        <span className="h-1.5 w-1.5 rounded-full bg-blue-600" />
        {title}
      </h4>
      <div className="pl-3 text-xs leading-relaxed">{children}</div>
    </section>
  );
}

function Option({ name, children }: { name: string; children: ReactNode }) {
  return (
    <div>
      <p className="text-[10px] font-bold uppercase text-slate-900 dark:text-white">{name}</p>
      <p>{children}</p>
    </div>
  );
}

function Optimize() {
  return (
    <>
      <div>
        <ChapterHeading>Advanced Filter &amp; Export Settings</ChapterHeading>
        <Intro>These settings clean up your backup, so that only what you need is saved.</Intro>
      </div>
      <Group title="Smart Cleanup">
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
          <Option name="Remove Duplicates">
            Each message&apos;s &quot;Digital Fingerprint&quot; finds identical copies; only one unique copy is saved.
          </Option>
          <Option name="Exclude Attachments">
            Skip large files such as videos or photos and save only the text; the backup becomes smaller and faster.
          </Option>
          <Option name="Exclude Empty Folders">Folders without messages are ignored.</Option>
          <Option name="Incremental Backup (Delta)">
            Only &quot;New&quot; messages that were not backed up before are saved.
          </Option>
          <Option name="Save in Single File">All folders merged into one file instead of many folders on disk.</Option>
          <Option name="Split Large Files">A huge backup is split into smaller parts, for example 2GB each.</Option>
        </div>
      </Group>
      <Group title="Date Range Filter">
        <p>
          Choose a <Term>START</Term> and an <Term>END</Term> date: only messages of that period are saved.
        </p>
      </Group>
      <Group title="Naming Your Files">
        <p className="mb-2">Choose how saved messages are named.</p>
        <SampleBox>{['Options: ', '- Subject + Date', '- Date + From + Subject', '- From + Subject'].join('\n')}</SampleBox>
      </Group>
      <Group title="Advanced Search">
        <p>
          <Term>Sender:</Term> mail from a given person.
          <br />
          <Term>Receiver:</Term> mail sent to a given person.
          <br />
          <Term>Keywords:</Term> given words inside the messages.
        </p>
      </Group>
      <Group title="Save Location">
        <p>
          The <Term>BROWSE</Term> button picks where on your computer, or on a USB drive, the backup is saved.
        </p>
      </Group>
    </>
  );
}

function Automate() {
  return (
    <>
      <ChapterHeading>Task Control &amp; Automation</ChapterHeading>
      <Block title={<span className="text-sm">Automatic Scheduling</span>}>
        <p className="mb-2">The tool can run by itself at set times.</p>
        <Bullets>
          <li>
            <Term>Daily/Weekly:</Term> regular protection of your data.
          </li>
          <li>
            <Term>Activity Logs:</Term> every task leaves a report that tells whether it finished successfully.
          </li>
        </Bullets>
      </Block>
      <Block title={<span className="text-sm">Live Controls</span>}>
        <p className="mb-2">Control the backup process while it&apos;s running:</p>
        <div className="space-y-1.5">
          <p>
            <span className="font-bold text-blue-500">PAUSE:</span> the process halts and stays exactly where it is
            until you continue.
          </p>
          <p>
            <span className="font-bold text-green-500">RESUME:</span> the process continues from the exact spot where it
            stopped, with no message missed or duplicated.
          </p>
          <p>
            <span className="font-bold text-red-500">STOP:</span> the process ends safely: the message being saved is
            finished, then the connection is closed.
          </p>
        </div>
      </Block>
    </>
  );
}

export const CHAPTER_CONTENT: Record<HelpChapterId, () => ReactNode> = {
  modes: Modes,
  batch: Batch,
  auth: Auth,
  preview: Preview,
  export: Formats,
  optimize: Optimize,
  automate: Automate,
};
